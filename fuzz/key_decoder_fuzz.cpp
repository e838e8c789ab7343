// Decodes arbitrary terminal bytes into keys. Every key is a key (an ordinary byte or an extended
// scan code, never a wake-up), the decoder never holds more than its longest sequence, and the keys
// do not depend on how the bytes were split into reads: the whole input fed at once and the same
// bytes fed in pieces give the same keys and beeps in the same order.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"

namespace {

using veldor::KeyDecoder;

void collect(KeyDecoder& decoder, std::vector<KeyDecoder::Event>& events) {
    while (decoder.hasEvent()) {
        KeyDecoder::Event event = decoder.nextEvent();
        if (!event.beep && !event.key.isKey()) std::abort();
        events.push_back(std::move(event));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the piece sizes; the rest is what the terminal sent.
    const unsigned pieces = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    KeyDecoder whole;
    std::vector<KeyDecoder::Event> wholeEvents;
    if (!bytes.empty()) whole.feed(bytes);
    collect(whole, wholeEvents);
    whole.flush();
    collect(whole, wholeEvents);
    if (whole.holdsPartial()) std::abort();

    KeyDecoder split;
    std::vector<KeyDecoder::Event> splitEvents;
    std::size_t at = 0;
    for (unsigned round = 0; at < bytes.size(); ++round) {
        const std::size_t piece = 1 + ((pieces >> (round % 8)) & 3u) * (1 + round % 5);
        const std::size_t length = std::min(piece, bytes.size() - at);
        split.feed(bytes.substr(at, length));
        at += length;
        collect(split, splitEvents);
    }
    split.flush();
    collect(split, splitEvents);

    if (wholeEvents.size() != splitEvents.size()) std::abort();
    for (std::size_t i = 0; i < wholeEvents.size(); ++i) {
        if (wholeEvents[i].beep != splitEvents[i].beep) std::abort();
        if (wholeEvents[i].key != splitEvents[i].key) std::abort();
    }
    return 0;
}
