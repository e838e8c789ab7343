/*
 * Checks how terminal input becomes key and beep events, whether the bytes arrive at once or in
 * pieces. A table pairs input bytes with the expected events written as strings; decodeAll feeds
 * the bytes to a KeyDecoder, flushes it and lets drain turn its events into the same kind of
 * strings. The flush has to come before the drain, because an input that ends in a single ESC
 * becomes a key only once nothing more can follow. The tests after the table call feed, flush and
 * clear by hand, since there the moment of the call decides the result.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"

namespace veldor {
namespace {

// Six characters long, so it can't equal the text of a key, which is one or two bytes.
const std::string kBeep = "<beep>";

// Keys as text: an ordinary key as its byte, an extended key as a 0 and its scan code.
std::string ext(std::uint8_t scanCode) {
    // The braces pick the constructor that takes a list of characters, so the leading 0 counts as
    // a byte. Built from a C string, the text would end at that 0 and be empty.
    return std::string{'\0', static_cast<char>(scanCode)};
}
// Takes an int so that codes above 127 can be written as they are, as in byte(129). Expected and
// decoded codes pass through the same cast, so they compare equal even where char is signed.
std::string byte(int value) {
    return std::string(1, static_cast<char>(value));
}

// Empties the decoder's queue in order, asking hasEvent before each nextEvent. The beep flag is
// tested first, so a beep is recorded without looking at the event's key.
std::vector<std::string> drain(KeyDecoder& decoder) {
    std::vector<std::string> keys;
    while (decoder.hasEvent()) {
        auto event = decoder.nextEvent();
        if (event.beep) {
            keys.push_back(kBeep);
        } else if (event.key.kind == Key::Kind::Extended) {
            keys.push_back(ext(event.key.code));
        } else {
            keys.push_back(byte(event.key.code));
        }
    }
    return keys;
}

// Feeds the bytes in pieces of `piece` bytes, then says that nothing more is coming.
std::vector<std::string> decodeAll(std::string_view bytes, std::size_t piece) {
    KeyDecoder decoder;
    // A piece must be at least 1, or the loop would not advance. The last substr is cut at the end
    // of the bytes: 5 bytes in pieces of 2 are fed as 2, 2 and 1.
    for (std::size_t i = 0; i < bytes.size(); i += piece) decoder.feed(bytes.substr(i, piece));
    decoder.flush();
    // After a flush nothing may stay undecided. It is an EXPECT because ASSERT macros return
    // without a value and so don't compile in a function that returns one.
    EXPECT_FALSE(decoder.holdsPartial());
    return drain(decoder);
}

// The bytes are a std::string so that a case can contain a 0 byte, given with an explicit length.
struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> keys;
};

// Cases for dropped input often end in a plain letter, which shows where the dropping stops:
// "\x1b[99~x" must give just x, so the ~ is gone and the x is kept. A literal is split after \x1b
// where a hex digit follows, because "\x1ba" would be read as one escape.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        // Ordinary keys.
        {"letters as typed", "qQ7 ", {"q", "Q", "7", " "}},
        {"Enter as CR and as LF", "\r\n", {"\r", "\r"}},
        {"Backspace as DEL and as BS", "\x7f\x08", {"\b", "\b"}},
        {"Tab and the Ctrl letters", "\t\x01\x03\x1a", {"\t", byte(1), byte(3), byte(26)}},
        {"NUL is no key", std::string("\0a", 2), {"a"}},
        // Cursor keys, normal and application mode.
        {"arrows",
         "\x1b[A\x1b[B\x1b[C\x1b[D",
         {ext(key::kUp), ext(key::kDown), ext(key::kRight), ext(key::kLeft)}},
        {"application arrows",
         "\x1bOA\x1bOB\x1bOC\x1bOD",
         {ext(key::kUp), ext(key::kDown), ext(key::kRight), ext(key::kLeft)}},
        {"Home in every form",
         "\x1b[H\x1bOH\x1b[1~\x1b[7~",
         {ext(key::kHome), ext(key::kHome), ext(key::kHome), ext(key::kHome)}},
        {"End in every form",
         "\x1b[F\x1bOF\x1b[4~\x1b[8~",
         {ext(key::kEnd), ext(key::kEnd), ext(key::kEnd), ext(key::kEnd)}},
        {"Ins Del PgUp PgDn",
         "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
         {ext(key::kInsert), ext(key::kDelete), ext(key::kPageUp), ext(key::kPageDown)}},
        // Function keys.
        {"F1 to F4 by SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(59), ext(60), ext(61), ext(62)}},
        {"F1 to F5 numbered",
         "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
         {ext(59), ext(60), ext(61), ext(62), ext(63)}},
        {"F6 to F10 numbered",
         "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
         {ext(64), ext(65), ext(66), ext(67), ext(68)}},
        {"Linux console F1 to F5",
         "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
         {ext(59), ext(60), ext(61), ext(62), ext(63)}},
        // Ctrl forms.
        {"xterm Ctrl+Left Right End",
         "\x1b[1;5D\x1b[1;5C\x1b[1;5F",
         {ext(key::kCtrlLeft), ext(key::kCtrlRight), ext(key::kCtrlEnd)}},
        {"rxvt Ctrl+Left Right End",
         "\x1bOd\x1bOc\x1b[8^",
         {ext(key::kCtrlLeft), ext(key::kCtrlRight), ext(key::kCtrlEnd)}},
        {"older Ctrl forms",
         "\x1b[5D\x1bO5C\x1b[4;5~",
         {ext(key::kCtrlLeft), ext(key::kCtrlRight), ext(key::kCtrlEnd)}},
        // Alt with a letter, and the Esc key itself.
        {"Alt+letter either case",
         "\x1b"
         "a\x1bQ\x1bm\x1bZ\x1bL",
         {ext(30), ext(16), ext(50), ext(44), ext(38)}},
        {"Alt+O when nothing follows", "\x1bO", {ext(24)}},
        {"lone ESC is Esc", "\x1b", {byte(27)}},
        {"ESC ESC is Esc and a new start", "\x1b\x1b[A", {byte(27), ext(key::kUp)}},
        {"three ESCs", "\x1b\x1b\x1b", {byte(27), byte(27), byte(27)}},
        // Sequences that name no key are dropped whole.
        {"unknown numbered key", "\x1b[99~x", {"x"}},
        {"Shift and Alt modifiers", "\x1b[1;2Ax\x1b[1;3D", {"x"}},
        {"Ctrl+Up names no key", "\x1b[1;5Ay", {"y"}},
        // A key with a modifier has 1 as its first number; rxvt's Ctrl+End takes none.
        {"a letter key's modifier after a number other than 1", "\x1b[2;5Cy\x1b[3;5Dz",
         {"y", "z"}},
        {"rxvt's Ctrl+End with a modifier", "\x1b[8;1^y\x1b[8;5^z", {"y", "z"}},
        {"terminal reports", "\x1b[?1;2c\x1b[12;40R\x1b[>0;276;0cz", {"z"}},
        {"Shift+Tab", "\x1b[Zq", {"q"}},
        {"unknown SS3", "\x1bOXq", {"q"}},
        {"unknown Linux console key", "\x1b[[Zq", {"q"}},
        {"Alt with a non-letter",
         "\x1b"
         "1\x1b\r\x1b\x7fq",
         {"q"}},
        {"Alt with a non-ASCII character", "\x1b\xc3\xbcq", {"q"}},
        {"unfinished sequence at the end", "q\x1b[1;", {"q"}},
        {"lone CSI at the end", "\x1b[", {}},
        {"a control byte cuts a sequence", "\x1b[1\rq", {"\r", "q"}},
        {"an ESC cuts a sequence", "\x1b[1\x1b[B", {ext(key::kDown)}},
        {"overlong parameters", "\x1b[" + std::string(200, '1') + ";5Dq", {"q"}},
        {"parameter bytes after intermediates stay in the sequence", "\x1b[0%;1%@q", {"q"}},
        {"a known key padded past the longest sequence",
         "\x1bO;" + std::string(70, '0') + "1Dq",
         {"q"}},
        // Typed UTF-8 becomes code page 437.
        {"letters with a glyph", "\xc3\xbc\xc3\x87\xc3\xa9", {byte(129), byte(128), byte(130)}},
        {"lines blocks and Greek",
         "\xe2\x96\x91\xe2\x95\x94\xce\xb1\xcf\x80",
         {byte(176), byte(201), byte(224), byte(227)}},
        {"the house and the hard blank", "\xe2\x8c\x82\xc2\xa0", {byte(127), byte(255)}},
        {"no glyph: a beep", "\xe2\x82\xac\xf0\x9f\x98\x80q", {kBeep, kBeep, "q"}},
        {"graphics of the control range are not typed",
         "\xe2\x99\xa5\xe2\x86\x90q",
         {kBeep, kBeep, "q"}},
        {"C1 control: a beep", "\xc2\x85q", {kBeep, "q"}},
        {"stray continuation bytes dropped", "\xbc\x80q", {"q"}},
        {"overlong forms dropped", "\xc0\xaf\xe0\x80\xafq", {"q"}},
        {"surrogates dropped", "\xed\xa0\x80q", {"q"}},
        {"beyond U+10FFFF dropped", "\xf4\x90\x80\x80\xf5q", {"q"}},
        {"a cut character is dropped, the next byte kept", "\xc3q\xe2\x96q", {"q", "q"}},
        {"a cut character at the end", "q\xe2\x96", {"q"}},
    };
    return table;
}

TEST(KeyDecoder, SequencesWholeAndByteByByte) {
    for (const auto& c : cases()) {
        // One more than the size gives a single feed and keeps the piece above 0 even for empty
        // bytes.
        EXPECT_EQ(decodeAll(c.bytes, c.bytes.size() + 1), c.keys) << c.name << " (whole)";
        EXPECT_EQ(decodeAll(c.bytes, 1), c.keys) << c.name << " (byte by byte)";
    }
}

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
    // Each entry stops inside an escape sequence or a UTF-8 character, or, as the last one does,
    // inside a character that follows ESC.
    for (const std::string partial : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[[", "\xc3",
                                      "\xe2\x96", "\xf0\x9f\x98", "\x1b\xc3"}) {
        const auto decoding = decodeKey(partial, MoreInput::MayFollow);
        EXPECT_EQ(decoding.kind, KeyDecoding::Kind::NeedMore) << testing::PrintToString(partial);
        // Nothing may be consumed yet, because the same bytes must be decoded again together with
        // those that follow.
        EXPECT_EQ(decoding.consumed, 0u);
        KeyDecoder decoder;
        decoder.feed(partial);
        EXPECT_TRUE(decoder.holdsPartial());
        EXPECT_FALSE(decoder.hasEvent());
    }
}

// Fed without the flush between them, the same three bytes would be the Up key. The flush turns
// the held ESC into Esc, so [ and A then count as typed characters.
TEST(KeyDecoder, AFlushEndsOnlyWhatIsHeld) {
    KeyDecoder decoder;
    decoder.feed("\x1b");
    decoder.flush();
    decoder.feed("[A");  // came too late to belong to the ESC
    decoder.flush();
    EXPECT_EQ(drain(decoder), (std::vector<std::string>{byte(27), "[", "A"}));
}

TEST(KeyDecoder, SkipsAnOverlongSequenceToItsEndAcrossReads) {
    KeyDecoder decoder;
    decoder.feed("\x1b[");
    // Ten reads of 50 digits make 500 parameter bytes. The D in the next feed is the final byte
    // that ends the sequence, so only the q after it is a key.
    for (int i = 0; i < 10; ++i) decoder.feed(std::string(50, '9'));
    EXPECT_FALSE(decoder.hasEvent());
    decoder.feed(";5Dq");
    EXPECT_EQ(drain(decoder), std::vector<std::string>{"q"});
    EXPECT_FALSE(decoder.holdsPartial());

    // After a pause the skipping ends: the next letter is typed, not taken as a final byte.
    decoder.feed("\x1b[" + std::string(100, '1'));
    decoder.flush();
    decoder.feed("x");
    EXPECT_EQ(drain(decoder), std::vector<std::string>{"x"});
}

TEST(KeyDecoder, ClearDropsEverythingHeldAndWaiting) {
    KeyDecoder decoder;
    // Leaves both kinds of state behind: two finished events for a and b, and an unfinished
    // sequence. If clear kept the latter, the c fed below would be taken as its final byte and no
    // key would come out.
    decoder.feed("ab\x1b[1");
    decoder.clear();
    EXPECT_FALSE(decoder.hasEvent());
    EXPECT_FALSE(decoder.holdsPartial());
    decoder.feed("c");
    EXPECT_EQ(drain(decoder), std::vector<std::string>{"c"});
}

// Scan codes run on by one along each keyboard row, so a row's first code plus the index gives the
// letter's code: K has index 7 in the second row, 30 + 7 = 37. Both cases must give the same code.
TEST(KeyDecoder, LetterScanCodes) {
    const std::string rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const int firsts[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r) {
        for (std::size_t i = 0; i < rows[r].size(); ++i) {
            const char upper = rows[r][i];
            const char lower = static_cast<char>(upper - 'A' + 'a');
            EXPECT_EQ(key::letterScanCode(upper), firsts[r] + static_cast<int>(i)) << upper;
            EXPECT_EQ(key::letterScanCode(lower), firsts[r] + static_cast<int>(i)) << lower;
        }
    }
    // In ASCII @ stands just before A and [ just after Z, so these two catch a range check that is
    // off by one.
    for (char none : {'1', ' ', '[', '@', '\0'}) EXPECT_EQ(key::letterScanCode(none), 0) << none;
}

}  // namespace
}  // namespace veldor
