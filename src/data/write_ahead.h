#pragma once
// The seam through which a pass over USERS.SUP tells what it is about to write to the one who
// keeps it ahead of the write (the journal, journal/journal.h), and when what it wrote is on the
// disk. The pass calls, for each user it writes: willWrite for each run of the user's record
// whose values change, with the bytes as read under the record's lock and as about to be
// written; then, before it writes any of them, sync, which returns once everything it was told
// is on the disk (or ends the run, and then the pass writes none of what it held). Once what the
// pass wrote is on the disk too, changeWritten; when the pass is done with, passEnded, however
// it ends.

#include <cstdint>
#include <span>

namespace veldor {

class WriteAhead {
  public:
    virtual ~WriteAhead() = default;
    // `before` and `after` are the bytes of user `user`'s record from byte `offset` (a whole
    // number of entries or words, the same length), as read and as about to be written.
    virtual void willWrite(std::int64_t user, std::int64_t offset,
                           std::span<const std::uint8_t> before,
                           std::span<const std::uint8_t> after) = 0;
    // Whether so much is waiting to be put on the disk that the pass should sync now, rather
    // than hold more writes back.
    virtual bool wantsSync() const = 0;
    virtual void sync() = 0;
    virtual void changeWritten() = 0;
    virtual void passEnded() noexcept = 0;
};

}  // namespace veldor
