#pragma once
// Turns the bytes a terminal sends into keys (console/keys.h). Pure: no terminal calls and
// no clock; the back end says when no more bytes are coming (a lone ESC is then the Esc key).
//
// Understood: the cursor and editing keys of xterm, VTE terminals, tmux and screen, rxvt and the
// Linux console in normal and application mode; F1 to F10; xterm's Ctrl modifier and rxvt's
// Ctrl forms for Left, Right and End; Alt+letter as ESC and the letter; Backspace as 127 or 8;
// Enter as CR, LF or the keypad's ESC O M. Typed UTF-8 becomes the code page 437 byte of its glyph.
// A sequence that names no key is dropped whole, so none of its bytes arrives as a typed character.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "console/keys.h"

namespace veldor {

enum class MoreInput { MayFollow, NoneWaiting };

struct KeyDecoding {
    enum class Kind {
        Key,       // `key` holds the key
        Beep,      // a typed character that has no glyph here: ignored with a beep
        Dropped,   // a sequence that names no key, or a malformed one
        NeedMore,  // the bytes may begin a longer sequence; consumed is 0
    };
    Kind kind = Kind::Dropped;
    std::size_t consumed = 0;
    Key key;  // none unless kind is Key
};

// Decodes the first key from `bytes` (not empty). With MoreInput::NoneWaiting the bytes are all
// there is: a lone ESC is Esc and an unfinished sequence is dropped, never NeedMore.
KeyDecoding decodeKey(std::string_view bytes, MoreInput more);

// The decoder over a stream: bytes go in as they are read, keys come out in order.
class KeyDecoder {
  public:
    // The longest unfinished sequence held; beyond it the sequence is skipped to its end.
    static constexpr std::size_t kLongestSequence = 64;

    struct Event {
        bool beep = false;  // else `key` holds a key
        Key key;
    };

    void feed(std::string_view bytes);
    // Treats the bytes held as complete: what can only be a lone ESC becomes Esc, the rest of an
    // unfinished sequence is dropped.
    void flush();
    // True when bytes are held that need more input, or a flush, to decide.
    bool holdsPartial() const { return !held_.empty() || skipping_; }
    // How many bytes are held for a sequence not yet decided.
    std::size_t heldLength() const { return held_.size(); }
    bool hasEvent() const { return !events_.empty(); }
    Event nextEvent();
    void clear();

  private:
    void decode(MoreInput more);
    std::size_t skipSequenceTail(std::size_t position);

    std::string held_;
    std::deque<Event> events_;
    bool skipping_ = false;  // inside an overlong sequence, up to its final byte
};

}  // namespace veldor
