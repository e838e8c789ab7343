#include "journal/journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

#include "data/byte_order.h"
#include "journal/crc32c.h"
#include "system/memory_bound.h"
#include "system/program_end.h"

namespace veldor {

namespace {

constexpr std::string_view kAdvice =
    "USERS.SUP is written only once its journal is: --journal FILE names another, "
    "--no-journal writes none";

// The lock that one append, one read or one rewrite holds: on the file's first bytes.
constexpr std::int64_t kLockLength = 8;
// A run holds a shared lock on the byte kProgressLocks + id while its change is in progress
// (past the file's end: a lock needs no bytes), so that a run that drops old changes for the
// bound leaves alone a change that is incomplete because it is still being made.
constexpr std::int64_t kProgressLocks = std::int64_t{1} << 40;

std::int64_t progressLock(std::uint64_t id) {
    return kProgressLocks + static_cast<std::int64_t>(id % (std::uint64_t{1} << 40));
}

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    fileError(ErrorCode::PathFileAccessError, path, why);
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string userName(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry != nullptr ? std::string(entry->pw_name) : "uid " + std::to_string(uid);
}

// A journal is trusted as veldor's own only when the running user, root or the board's owner
// made it, and only one name leads to it.
void requireOwnFile(FileTable& files, int number, const JournalPlace& place) {
    const struct stat status = files.fileStatus(number);
    if (status.st_nlink > 1) refuse(place.path, "has more than one link; not used as a journal");
    const uid_t owner = status.st_uid;
    if (owner != 0 && owner != ::geteuid() && owner != place.boardOwner) {
        refuse(place.path, "belongs to " + userName(owner) + ", not to the board's owner (" +
                               userName(place.boardOwner) + "); not used as a journal");
    }
}

void requireOutsideDataDirectory(const JournalPlace& place) {
    struct stat directory {};
    if (::stat(directoryOf(place.path).c_str(), &directory) != 0) return;  // the open reports it
    if (directory.st_dev == place.dataDevice && directory.st_ino == place.dataInode) {
        refuse(place.path, "lies in the board's data directory, where the board would see it");
    }
}

std::vector<std::uint8_t> wholeFile(FileTable& files, int number) {
    // The journal is read whole: a length past what the run may take (or past what a 32-bit
    // size_t counts) is "Out of memory" before anything is allocated, never a short read.
    const std::int64_t length = files.fileLength(number);
    requireMemory(static_cast<std::uint64_t>(length));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (!bytes.empty()) files.getRecord(number, 1, bytes);
    return bytes;
}

void requireThisBoard(const JournalContents& contents, const JournalPlace& place) {
    if (contents.board && contents.board->dataDirectory != place.dataDirectory) {
        refuse(place.path, "is the journal of the board in " + contents.board->dataDirectory +
                               ", not of this one in " + place.dataDirectory);
    }
}

std::string damageText(const JournalDamage& damage) {
    return "damaged at byte " + std::to_string(damage.offset) + ": " + damage.what;
}

void syncDirectory(const std::string& path) {
    const int directory = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return;
    const int result = ::fsync(directory);
    const int error = errno;
    ::close(directory);
    if (result != 0 && error != EINVAL) {
        fileError(errorForErrno(error, FileStep::Write), directoryOf(path), std::strerror(error));
    }
}

}  // namespace

JournalContents readJournalFile(FileTable& files, const JournalPlace& place) {
    struct stat status {};
    if (::stat(place.path.c_str(), &status) != 0 && errno == ENOENT) return {};
    NumberedFile file(files, place.path, FileMode::Binary, 128, Access::ExistingReadOnly);
    requireOwnFile(files, file.number(), place);
    files.lockRange(file.number(), 0, kLockLength, LockMode::Shared);
    JournalContents contents = readJournal(wholeFile(files, file.number()));
    file.close();
    requireThisBoard(contents, place);
    return contents;
}

Journal::Journal(FileTable& files, JournalPlace place, SettingsLayout layout)
    : files_(files), place_(std::move(place)), layout_(layout) {}

std::string Journal::writeRefusal() const {
    struct stat directory {};
    const std::string where = directoryOf(place_.path);
    if (::stat(where.c_str(), &directory) == 0 && directory.st_dev == place_.dataDevice &&
        directory.st_ino == place_.dataInode) {
        return "in the data directory";
    }
    int verdict = ::faccessat(AT_FDCWD, place_.path.c_str(), W_OK, AT_EACCESS);
    if (verdict != 0 && errno == ENOENT) {
        verdict = ::faccessat(AT_FDCWD, where.c_str(), W_OK | X_OK, AT_EACCESS);
    }
    if (verdict == 0) return {};
    const int error = errno;
    // What the write's open would meet; any other trouble is the write's to report.
    if (error == EACCES || error == EPERM || error == EROFS || error == ENOENT ||
        error == ENOTDIR) {
        return std::strerror(error);
    }
    return {};
}

std::vector<std::string> Journal::takeNotes() {
    return std::exchange(notes_, {});
}

template <typename Step>
void Journal::asJournal(Step step) {
    try {
        step();
    } catch (ProgramEnd& end) {
        if (end.kind == ProgramEnd::Kind::Fatal && end.advice.empty()) end.advice = kAdvice;
        throw;
    }
}

void Journal::willWrite(std::int64_t user, std::int64_t offset,
                        std::span<const std::uint8_t> before,
                        std::span<const std::uint8_t> after) {
    if (!begun_) {
        header_ = ChangeHeader{0,
                               static_cast<std::int64_t>(std::time(nullptr)),
                               static_cast<std::uint32_t>(::geteuid()),
                               userName(::geteuid()),
                               mode_,
                               layout_.conferenceCount,
                               layout_.fileAreaCount};
        appendBegin(buffer_, header_);
        writes_.emplace(buffer_, 0);
        begun_ = true;
    }
    writes_->add(user, static_cast<std::uint32_t>(offset), before, after);
}

void Journal::sync() {
    if (!begun_) return;
    writes_->close();
    append();
}

void Journal::changeWritten() {
    if (begun_ && id_) {
        writes_->close();
        appendComplete(buffer_, *id_);
        // Not waited for: a change whose end a crash loses reads as incomplete, and undoes the
        // same; the next change's wait for the disk takes it along.
        append(Wait::No);
        asJournal([&] { keepWithinBound(); });
    }
    passEnded();
}

void Journal::passEnded() noexcept {
    // The file is closed between changes, as USERS.SUP is, which lets go of every lock on it.
    file_.reset();
    begun_ = false;
    id_.reset();
    writes_.reset();
    buffer_.clear();
}

void Journal::giveId(std::uint64_t id) {
    id_ = id;
    header_.id = id;
    lastChange_ = id;
    writes_->setId(id);
    // Every record of the change carries its id first in its payload.
    for (std::size_t at = 0; at < buffer_.size();) {
        const std::span<std::uint8_t> record = std::span(buffer_).subspan(at);
        const std::uint32_t length = loadUint32(record.subspan(4, 4));
        storeUint64(record.subspan(kRecordHeaderLength, 8), id);
        storeUint32(record.first(4), crc32c(record.subspan(4, 5 + length)));
        at += kRecordHeaderLength + length;
    }
}

void Journal::append(Wait wait) {
    asJournal([&] { appendLocked(wait); });
}

void Journal::appendLocked(Wait wait) {
    if (!file_) open();
    for (int reopened = 0;; ++reopened) {
        files_.lockRange(file_->number(), 0, kLockLength, LockMode::Exclusive);
        if (files_.stillNamed(file_->number())) break;
        // Another run has put a new journal in its place (dropping old changes): that one is
        // read and written.
        if (reopened == 100) refuse(place_.path, "replaced again and again while written");
        file_.reset();
        open();
        if (id_) files_.lockRange(file_->number(), progressLock(*id_), 1, LockMode::Shared);
    }
    const int number = file_->number();
    if (static_cast<std::uint64_t>(files_.fileLength(number)) != knownEnd_) readEnd();
    if (!id_) {
        giveId(lastId_ + 1);
        files_.lockRange(number, progressLock(*id_), 1, LockMode::Shared);
    }
    lastId_ = *id_;
    files_.putRecord(number, static_cast<std::int64_t>(knownEnd_) + 1, buffer_);
    knownEnd_ += buffer_.size();
    buffer_.clear();
    files_.unlockRange(number, 0, kLockLength);
    if (wait == Wait::Yes) files_.syncData(number);
}

void Journal::open() {
    requireOutsideDataDirectory(place_);
    file_.emplace(files_, place_.path, FileMode::Binary, 128, Access::CreateReadWrite);
    requireOwnFile(files_, file_->number(), place_);
    const struct stat status = files_.fileStatus(file_->number());
    // Another file than the one last open is read once the lock is held.
    if (status.st_dev != device_ || status.st_ino != inode_) {
        knownEnd_ = std::numeric_limits<std::uint64_t>::max();
        device_ = status.st_dev;
        inode_ = status.st_ino;
    }
}

void Journal::readEnd() {
    const int number = file_->number();
    const auto length = static_cast<std::uint64_t>(files_.fileLength(number));
    const auto bytesAt = [&](std::uint64_t at, std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        if (count > 0) files_.getRecord(number, static_cast<std::int64_t>(at) + 1, bytes);
        return bytes;
    };
    // The start and the Board record, read whole and checked as the reader checks them.
    const std::uint64_t boardAt = kJournalMagic.size();
    std::uint64_t boardEnd = std::min<std::uint64_t>(length, boardAt + kRecordHeaderLength);
    if (boardEnd == boardAt + kRecordHeaderLength) {
        const auto header = bytesAt(boardAt, kRecordHeaderLength);
        boardEnd = std::min<std::uint64_t>(length, boardEnd + loadUint32(std::span(header).subspan(4, 4)));
    }
    const JournalContents start = readJournal(bytesAt(0, static_cast<std::size_t>(boardEnd)));
    if (!start.board) {
        if (start.damage && !start.damage->cutShort) {
            refuse(place_.path, "is not a journal; not written over");
        }
        // Empty, or its start cut short: the start is written.
        std::vector<std::uint8_t> bytes;
        appendJournalStart(bytes, JournalBoard{place_.dataDirectory, 1});
        files_.truncateFile(number, 0);
        files_.putRecord(number, 1, bytes);
        knownEnd_ = bytes.size();
        lastId_ = 0;
        if (id_) refuse(place_.path, "was emptied while change " + std::to_string(*id_) + " was being made");
        return;
    }
    requireThisBoard(start, place_);
    // The rest by the records' headers, one small read each: the ids from the Begin records,
    // read whole; the last record read whole too, as the one a kill or a crash may have left
    // cut short or unwritten. A record that runs past the end, or a last one whose checksum does
    // not match, is cut off; a record no writer makes is damage, and nothing is written after it.
    lastId_ = start.board->lowestKept - 1;
    bool ownFound = !id_;
    std::uint64_t at = start.intactEnd;
    while (at < length) {
        if (length - at < kRecordHeaderLength) break;
        const auto header = bytesAt(at, kRecordHeaderLength);
        const std::uint32_t size = loadUint32(std::span(header).subspan(4, 4));
        const auto type = static_cast<RecordType>(header[8]);
        if (size > kMostPayload || (type != RecordType::Begin && type != RecordType::Writes &&
                                    type != RecordType::Complete)) {
            refuse(place_.path, damageText({at, "a record no writer makes", false}) +
                                    "; not written after it");
        }
        if (length - at - kRecordHeaderLength < size) break;
        const bool last = at + kRecordHeaderLength + size == length;
        if (type == RecordType::Begin || last) {
            const auto record = bytesAt(at, kRecordHeaderLength + size);
            if (crc32c(std::span(record).subspan(4)) != loadUint32(record)) {
                if (last) break;
                refuse(place_.path, damageText({at, "checksum does not match", false}) +
                                        "; not written after it");
            }
            if (type == RecordType::Begin && size >= 8) {
                const std::uint64_t id = loadUint64(std::span(record).subspan(kRecordHeaderLength, 8));
                lastId_ = std::max(lastId_, id);
                if (id_ && id == *id_) ownFound = true;
            }
        }
        at += kRecordHeaderLength + size;
    }
    // A record cut short is an append that a kill or a crash stopped: cut off, as no reader
    // takes it.
    if (at < length) files_.truncateFile(number, static_cast<std::int64_t>(at));
    knownEnd_ = at;
    // Another run dropped the change in progress for the bound, in the moment before its
    // progress lock was taken on a new file: it cannot go on in the journal.
    if (!ownFound) {
        refuse(place_.path, "change " + std::to_string(*id_) +
                                " was dropped by another run while it was being made");
    }
}

void Journal::keepWithinBound() {
    if (knownEnd_ <= place_.sizeBound) return;
    files_.lockRange(file_->number(), 0, kLockLength, LockMode::Exclusive);
    const JournalContents contents = readJournal(wholeFile(files_, file_->number()));
    if (!contents.board || contents.damage) {
        files_.unlockRange(file_->number(), 0, kLockLength);
        return;
    }
    std::uint64_t size = contents.intactEnd;
    std::size_t dropped = 0;
    while (size > place_.sizeBound && dropped + 1 < contents.changes.size()) {
        const JournalChange& oldest = contents.changes[dropped];
        // An incomplete change whose run still holds its lock is still being made.
        if (!oldest.complete) {
            const std::int64_t lock = progressLock(oldest.header.id);
            if (!files_.lockRangeUnlessHeld(file_->number(), lock, 1, LockMode::Exclusive,
                                            LockPatience::OneTry)) {
                break;
            }
            files_.unlockRange(file_->number(), lock, 1);
        }
        size -= oldest.recordBytes;
        ++dropped;
    }
    if (dropped == 0) {
        files_.unlockRange(file_->number(), 0, kLockLength);
        return;
    }
    const std::span<const JournalChange> kept = std::span(contents.changes).subspan(dropped);
    const std::vector<std::uint8_t> bytes = writeJournal(
        JournalBoard{contents.board->dataDirectory, kept.front().header.id}, kept, contents);
    // The rest goes to a new file beside it, made afresh, then takes the journal's name.
    const std::string fresh = place_.path + ".new";
    if (::unlink(fresh.c_str()) != 0 && errno != ENOENT) {
        fileError(errorForErrno(errno, FileStep::Write), fresh, std::strerror(errno));
    }
    NumberedFile file(files_, fresh, FileMode::Binary, 128, Access::CreateReadWrite);
    requireOwnFile(files_, file.number(), JournalPlace{fresh, {}, 0, 0, place_.boardOwner, 0});
    if (files_.fileLength(file.number()) != 0) refuse(fresh, "was made by another meanwhile");
    files_.putRecord(file.number(), 1, bytes);
    files_.syncData(file.number());
    if (::rename(fresh.c_str(), place_.path.c_str()) != 0) {
        fileError(errorForErrno(errno, FileStep::Write), place_.path, std::strerror(errno));
    }
    syncDirectory(place_.path);
    file.close();
    file_.reset();  // the old file, and its lock
    device_ = 0;
    inode_ = 0;
    const std::uint64_t first = contents.changes.front().header.id;
    const std::uint64_t last = contents.changes[dropped - 1].header.id;
    const std::string which = first == last ? "change " + std::to_string(first)
                                            : "changes " + std::to_string(first) + " to " +
                                                  std::to_string(last);
    notes_.push_back(which + " dropped from the journal " + place_.path + " to keep it within " +
                     std::to_string(place_.sizeBound) + " bytes");
}

}  // namespace veldor
