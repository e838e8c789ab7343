// Writes the demo board (placeholder until the account screen exists).
int main() { return 0; }
