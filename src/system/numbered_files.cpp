#include "system/numbered_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "system/link_rule.h"

namespace veldor {

namespace {

static_assert(sizeof(off_t) == sizeof(std::int64_t), "file offsets must be 64-bit");

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kEndOfFileMark = 26;  // Ctrl+Z
constexpr std::size_t kTextBlock = 16 * 1024;
// A line becomes a text, and a text holds at most this many bytes.
constexpr std::size_t kLongestLine = 32767;

bool validName(const std::string& name) {
    return !name.empty() && name.find('\0') == std::string::npos;
}

// Whether the directory a name lies in exists: the part before the last "/", or the current
// directory for a bare name.
bool directoryOfNameExists(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return true;
    const std::string directory = slash == 0 ? "/" : name.substr(0, slash);
    struct stat status {};
    return ::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// An open refused for its access mode, where a narrower access may still be granted.
bool accessRefused(int systemError) {
    return systemError == EACCES || systemError == EPERM || systemError == EROFS ||
           systemError == ETXTBSY || systemError == EAGAIN || systemError == EWOULDBLOCK;
}

// An open or a read interrupted by a termination signal ends the run there: nothing is being
// written. Any other interruption is retried.
void retryAfterInterruption() {
    endIfTerminationRequested();
}

// A file just created is given the owner, group and permission bits (without execute, set-id or
// sticky bits) of `model`, so that the file the tool makes for a board is the board's as much as
// the board's own files are. What the running user may not set (another owner, a group it is not
// in) stays as the creating open left it, the user's own, and no error: the file works either
// way. The bits follow the owner or the group: a file still wholly the user's keeps the mode
// its umask gave it.
void takeOwnershipOf(int descriptor, const std::string& model) {
    struct stat board {};
    if (::stat(model.c_str(), &board) != 0) return;
    const bool owned = ::fchown(descriptor, board.st_uid, board.st_gid) == 0 ||
                       ::fchown(descriptor, static_cast<uid_t>(-1), board.st_gid) == 0;
    if (owned) ::fchmod(descriptor, board.st_mode & 0666);
}

// The system's reason for an errno, in its own words.
std::string_view because(int systemError) {
    return std::strerror(systemError);
}

// An open for reading that failed: a missing file is "File not found", or "Path not found" when
// its directory is missing too.
[[noreturn]] void failOpenForReading(const std::string& name, int systemError) {
    if (systemError == ENOENT && !directoryOfNameExists(name)) {
        fileError(ErrorCode::PathNotFound, name, because(systemError));
    }
    fileError(errorForErrno(systemError, FileStep::OpenText), name, because(systemError));
}

// Closes `descriptor` and ends the run with "Path/File access error" unless it is a regular file,
// whose status it leaves in `status`.
void requireRegularFile(int descriptor, const std::string& name, struct stat& status) {
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        fileError(ErrorCode::PathFileAccessError, name, "not a regular file");
    }
}

// An existing regular file opened for reading alone: a text file, or a host record file. It is
// reached as a file to be written is (system/link_rule.h): through no other user's link, on
// the way or at its name, and no file of two names that is not its directory owner's, since
// what root reads from it may come out in a report; a FIFO, a device or a directory is refused
// before it is opened, since it would wait for ever, read without end or fail at its first read.
int openExistingForReading(const std::string& name, struct stat& status) {
    const GuardedOpen open = openFollowingOwnLinks(name, O_RDONLY, Creation::Never);
    if (open.refusal != GuardedOpen::Refusal::None) {
        fileError(ErrorCode::PathFileAccessError, name, refusalReason(open));
    }
    if (open.descriptor < 0) {
        if (open.error == EISDIR) {
            fileError(ErrorCode::PathFileAccessError, name, "not a regular file");
        }
        failOpenForReading(name, open.error);
    }
    status = open.status;
    return open.descriptor;
}

// What a read interrupted by a signal does: look at the termination request first (the reads of
// the run's loops), or only try again (the read before a write, which no signal may cut short).
enum class Interruption { SafePoint, Retry };

// The one positioned read: buffer.size() bytes from byte `offset`, repeated while the system
// returns fewer than are there. How many bytes were there (fewer at the end of the file), or -1
// with errno set.
ssize_t readAt(int descriptor, std::int64_t offset, std::span<std::uint8_t> buffer,
               Interruption interruption) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::pread(descriptor, buffer.data() + done, buffer.size() - done,
                                    offset + static_cast<std::int64_t>(done));
        if (got < 0 && errno == EINTR) {
            if (interruption == Interruption::SafePoint) retryAfterInterruption();
            continue;
        }
        if (got < 0) return -1;
        if (got == 0) break;  // the end of the file
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

struct Written {
    std::size_t done = 0;  // bytes stored, from the first on
    int error = 0;         // short of the end: the write's errno, or 0 when it stored nothing
};

// The one positioned write: every byte from byte `offset`, repeated while the system stores
// fewer. Stops at the first failure (errno set) or at a write that stores nothing.
Written writeAt(int descriptor, std::int64_t offset, std::span<const std::uint8_t> bytes) {
    Written written;
    while (written.done < bytes.size()) {
        const ssize_t put =
            ::pwrite(descriptor, bytes.data() + written.done, bytes.size() - written.done,
                     offset + static_cast<std::int64_t>(written.done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            written.error = put < 0 ? errno : 0;
            break;
        }
        written.done += static_cast<std::size_t>(put);
    }
    return written;
}

}  // namespace

ErrorCode errorForErrno(int systemError, FileStep step) {
    switch (systemError) {
        case ENOENT:
            // A random or binary open creates a missing file, so there only the directory can
            // be missing.
            if (step == FileStep::OpenText) return ErrorCode::FileNotFound;
            if (step == FileStep::OpenRandom) return ErrorCode::PathNotFound;
            return ErrorCode::PathFileAccessError;
        case ENOTDIR:
            return ErrorCode::PathNotFound;
        case ENAMETOOLONG:
            return ErrorCode::BadFileName;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case ETXTBSY:
            return ErrorCode::PermissionDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ErrorCode::DiskFull;
        case EIO:
            return ErrorCode::DiskMediaError;
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM:
            return ErrorCode::DiskNotReady;
        default:
            return ErrorCode::PathFileAccessError;  // EACCES, EPERM, EROFS, EISDIR, ...
    }
}

FileTable::FileTable() : files_(kHighestNumber + 1) {}

FileTable::~FileTable() {
    closeAll();
}

int FileTable::freeFileNumber() const {
    for (int number = kLowestNumber; number <= kHighestNumber; ++number) {
        if (files_[number].descriptor < 0) return number;
    }
    fatalError(ErrorCode::BadFileNameOrNumber);
}

bool FileTable::isOpen(int number) const {
    return number >= kLowestNumber && number <= kHighestNumber && files_[number].descriptor >= 0;
}

FileTable::OpenFile& FileTable::entry(int number) {
    if (!isOpen(number)) fatalError(ErrorCode::BadFileNameOrNumber);
    return files_[number];
}

void FileTable::openFile(const std::string& name, FileMode mode, int number,
                         std::int64_t recordLength, Access access) {
    if (number < kLowestNumber || number > kHighestNumber) {
        fatalError(ErrorCode::BadFileNameOrNumber);
    }
    if (files_[number].descriptor >= 0) fatalError(ErrorCode::FileAlreadyOpen);
    if (recordLength < 1) fatalError(ErrorCode::IllegalFunctionCall);
    if (!validName(name)) fileError(ErrorCode::BadFileName, name);

    int descriptor = -1;
    int refusedOpenError = 0;
    bool readable = true;
    struct stat opened {};
    if (mode == FileMode::TextInput || access == Access::ExistingReadOnly) {
        descriptor = openExistingForReading(name, opened);
    } else {
        // Read and write where allowed, else write only, else read only; a missing file is
        // created in every attempt. When every way is refused and one of them was refused
        // because another process holds the file, that is the error reported.
        // A file opened to be written is reached through no other user's link, and is
        // created only where nothing stands (system/link_rule.h); only a regular file keeps
        // what is written to it (a link to /dev/null, a FIFO or a device would take every
        // record and hold none, and the run would report it done), and anything else is
        // refused before it is opened.
        bool held = false;
        int systemError = 0;
        for (const int access : {O_RDWR, O_WRONLY, O_RDONLY}) {
            const GuardedOpen open = openFollowingOwnLinks(name, access);
            if (open.refusal != GuardedOpen::Refusal::None) {
                fileError(ErrorCode::PathFileAccessError, name, refusalReason(open));
            }
            descriptor = open.descriptor;
            if (descriptor >= 0) {
                readable = access != O_WRONLY;
                if (open.created && !creationModel_.empty()) {
                    takeOwnershipOf(descriptor, creationModel_);
                }
                break;
            }
            systemError = open.error;
            if (!accessRefused(systemError)) break;
            if (access == O_RDWR) refusedOpenError = systemError;
            held = held ||
                   errorForErrno(systemError, FileStep::OpenRandom) == ErrorCode::PermissionDenied;
        }
        if (descriptor < 0) {
            if (held && accessRefused(systemError)) {
                fileError(ErrorCode::PermissionDenied, name, because(systemError));
            }
            fileError(errorForErrno(systemError, FileStep::OpenRandom), name, because(systemError));
        }
        requireRegularFile(descriptor, name, opened);
    }

    OpenFile& file = files_[number];
    file = OpenFile{};
    file.descriptor = descriptor;
    file.mode = mode;
    file.recordLength = recordLength;
    file.name = name;
    file.device = opened.st_dev;
    file.inode = opened.st_ino;
    if (descriptor >= 0 && refusedOpenError != 0) {
        file.refusedOpenError = refusedOpenError;
        file.readable = readable;
    }
}

bool FileTable::stillNamed(int number) {
    const OpenFile& file = entry(number);
    struct stat named {};
    return ::stat(file.name.c_str(), &named) == 0 && named.st_dev == file.device &&
           named.st_ino == file.inode && named.st_nlink > 0;
}

void FileTable::requireAccess(const OpenFile& file, bool forWriting) {
    if (file.refusedOpenError == 0 || file.readable != forWriting) return;
    fileError(ErrorCode::PermissionDenied, file.name, because(file.refusedOpenError));
}

void FileTable::closeFile(int number) {
    if (number < kLowestNumber || number > kHighestNumber) {
        fatalError(ErrorCode::BadFileNameOrNumber);
    }
    OpenFile& file = files_[number];
    if (file.descriptor < 0) return;
    // The locks go before the descriptor does (unlockAll says why).
    if (file.locked) unlockAll(file.descriptor);
    // On Linux the descriptor is released even when close reports EINTR, so it is never retried.
    ::close(file.descriptor);
    file = OpenFile{};
}

void FileTable::closeAll() {
    for (int number = kLowestNumber; number <= kHighestNumber; ++number) closeFile(number);
}

std::int64_t FileTable::fileLength(int number) {
    OpenFile& file = entry(number);
    struct stat status {};
    if (::fstat(file.descriptor, &status) != 0) {
        fileError(errorForErrno(errno, FileStep::Read), file.name, because(errno));
    }
    return status.st_size;
}

struct stat FileTable::fileStatus(int number) {
    OpenFile& file = entry(number);
    struct stat status {};
    if (::fstat(file.descriptor, &status) != 0) {
        fileError(errorForErrno(errno, FileStep::Read), file.name, because(errno));
    }
    return status;
}

void FileTable::truncateFile(int number, std::int64_t length) {
    OpenFile& file = entry(number);
    requireAccess(file, true);
    while (::ftruncate(file.descriptor, static_cast<off_t>(length)) != 0) {
        if (errno == EINTR) continue;
        fileError(errorForErrno(errno, FileStep::Write), file.name, because(errno));
    }
}

std::int64_t FileTable::byteOffset(const OpenFile& file, std::int64_t position,
                                   std::size_t length) {
    if (file.mode == FileMode::TextInput) fatalError(ErrorCode::PathFileAccessError);
    if (position < 1) fatalError(ErrorCode::BadRecordNumber);
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    const std::int64_t index = position - 1;
    const std::int64_t unit = file.mode == FileMode::Random ? file.recordLength : 1;
    if (index > kLargest / unit) fatalError(ErrorCode::BadRecordNumber);
    const std::int64_t offset = index * unit;
    if (length > static_cast<std::uint64_t>(kLargest - offset)) {
        fatalError(ErrorCode::BadRecordNumber);
    }
    return offset;
}

std::size_t FileTable::getRecord(int number, std::int64_t position,
                                 std::span<std::uint8_t> buffer) {
    // Every long loop (the table load, the search, the Network command) reads as it goes, and
    // no read comes between the parts of a write: a termination signal ends the run here.
    endIfTerminationRequested();
    const OpenFile& file = entry(number);
    const std::int64_t offset = byteOffset(file, position, buffer.size());
    if (!buffer.empty()) requireAccess(file, false);
    const ssize_t done = readAt(file.descriptor, offset, buffer, Interruption::SafePoint);
    if (done < 0) fileError(errorForErrno(errno, FileStep::Read), file.name, because(errno));
    std::fill(buffer.begin() + done, buffer.end(), 0);
    return static_cast<std::size_t>(done);
}

namespace {

// Puts the first `written` bytes of a failed write back as they were. The space for them was
// taken by the write itself, so putting them back needs no more (a full disk, a hole of a
// sparse file, a file-size limit all allow it).
void putBack(int descriptor, std::int64_t offset, std::span<const std::uint8_t> old,
             std::size_t written) {
    // Nothing more can be done about a put-back that fails while the failure ends the run.
    writeAt(descriptor, offset, old.first(std::min(written, old.size())));
}

// Writes zeros over [from, to): what a failed write stored past the file's old end. The file
// keeps the length the write gave it, and those bytes read as zeros, as they did before it was
// lengthened; cutting it back instead would take away whatever another program wrote past the
// old end in the meantime, under a lock of its own.
void zeroOut(int descriptor, std::int64_t from, std::int64_t to) {
    static constexpr std::array<std::uint8_t, 4096> kZeros{};
    for (std::int64_t at = from; at < to;) {
        const auto piece = static_cast<std::size_t>(
            std::min<std::int64_t>(to - at, static_cast<std::int64_t>(kZeros.size())));
        if (writeAt(descriptor, at, std::span(kZeros).first(piece)).done < piece) return;
        at += static_cast<std::int64_t>(piece);
    }
}

}  // namespace

void FileTable::putRecord(int number, std::int64_t position, std::span<const std::uint8_t> bytes) {
    const OpenFile& file = entry(number);
    const std::int64_t offset = byteOffset(file, position, bytes.size());
    if (!bytes.empty()) requireAccess(file, true);
    // A write that fails part-way must not leave its first part behind: the bytes it covers and
    // the file's length are kept, to be put back.
    struct stat status {};
    if (::fstat(file.descriptor, &status) != 0) {
        fileError(errorForErrno(errno, FileStep::Write), file.name, because(errno));
    }
    std::vector<std::uint8_t> old;
    try {
        old.resize(bytes.size());
    } catch (const std::bad_alloc&) {
        fatalError(ErrorCode::OutOfMemory);
    }
    const ssize_t kept = readAt(file.descriptor, offset, old, Interruption::Retry);
    // A file that may only be written keeps nothing to put back.
    old.resize(kept < 0 ? 0 : static_cast<std::size_t>(kept));
    writeWithPutBack(number, offset, bytes, 0, old, status.st_size);
}

void FileTable::putRecordChanging(int number, std::int64_t position,
                                  std::span<const std::uint8_t> bytes, std::size_t changedAt,
                                  std::span<const std::uint8_t> was) {
    const OpenFile& file = entry(number);
    const std::int64_t offset = byteOffset(file, position, bytes.size());
    if (!bytes.empty()) requireAccess(file, true);
    if (changedAt > bytes.size() || was.size() > bytes.size() - changedAt) {
        fatalError(ErrorCode::IllegalFunctionCall);
    }
    // The write cannot lengthen the file, so a failure stored nothing past its end.
    writeWithPutBack(number, offset, bytes, changedAt, was,
                     std::numeric_limits<std::int64_t>::max());
}

void FileTable::writeWithPutBack(int number, std::int64_t offset,
                                 std::span<const std::uint8_t> bytes, std::size_t oldAt,
                                 std::span<const std::uint8_t> old, std::int64_t lengthBefore) {
    const OpenFile& file = entry(number);
    const Written written = writeAt(file.descriptor, offset, bytes);
    if (written.done < bytes.size()) {
        const ErrorCode error = written.error != 0 ? errorForErrno(written.error, FileStep::Write)
                                                   : ErrorCode::DiskFull;
        const std::string reason(written.error != 0 ? because(written.error) : std::string_view());
        if (failedWriteHook_) failedWriteHook_(file.name, offset, written.done);
        if (written.done > oldAt) {
            putBack(file.descriptor, offset + static_cast<std::int64_t>(oldAt), old,
                    written.done - oldAt);
        }
        zeroOut(file.descriptor, std::max(offset, lengthBefore),
                offset + static_cast<std::int64_t>(written.done));
        fileError(error, file.name, reason);
    }
    if (writeObserver_) writeObserver_(file.name, offset, bytes.size());
}

void FileTable::restoreBytes(int number, std::int64_t position,
                             std::span<const std::uint8_t> bytes) noexcept {
    if (number < kLowestNumber || number > kHighestNumber || position < 1) return;
    const OpenFile& file = files_[static_cast<std::size_t>(number)];
    if (file.descriptor < 0 || file.mode == FileMode::TextInput) return;
    writeAt(file.descriptor, position - 1, bytes);
}

NumberedFile::NumberedFile(FileTable& files, const std::string& name, FileMode mode,
                           std::int64_t recordLength, Access access)
    : files_(files) {
    const int number = files.freeFileNumber();
    files.openFile(name, mode, number, recordLength, access);
    number_ = number;
}

NumberedFile::~NumberedFile() {
    if (number_ == 0) return;
    try {
        files_.closeFile(number_);
    } catch (...) {
        // Already ending the program; the file table closes what is left.
    }
}

void NumberedFile::close() {
    const int number = number_;
    number_ = 0;
    files_.closeFile(number);
}

void FileTable::lockRange(int number, std::int64_t offset, std::int64_t length, LockMode mode) {
    if (!lockRangeUnlessHeld(number, offset, length, mode)) {
        fileError(ErrorCode::PermissionDenied, entry(number).name,
                  "a record is kept locked by another program");
    }
}

bool FileTable::lockRangeUnlessHeld(int number, std::int64_t offset, std::int64_t length,
                                    LockMode mode, LockPatience patience) {
    OpenFile& file = entry(number);
    if (file.mode == FileMode::TextInput) fatalError(ErrorCode::PathFileAccessError);
    if (offset < 0 || length < 0) fatalError(ErrorCode::BadRecordNumber);
    if (length > 0) requireAccess(file, mode == LockMode::Exclusive);
    const LockWait oneTry{std::chrono::milliseconds(0), lockWait_.interval, {}};
    const LockWait& wait = patience == LockPatience::OneTry ? oneTry : lockWait_;
    switch (veldor::lockRange(file.descriptor, offset, length, mode, wait)) {
        case LockOutcome::Locked:
            if (length > 0) {
                file.lockedFrom = file.locked ? std::min(file.lockedFrom, offset) : offset;
                file.lockedTo =
                    file.locked ? std::max(file.lockedTo, offset + length) : offset + length;
                file.locked = true;
            }
            return true;
        case LockOutcome::Unsupported:
            return true;
        case LockOutcome::Busy:
            return false;
        case LockOutcome::Failed:
            break;
    }
    fileError(errorForErrno(errno, FileStep::Read), file.name, because(errno));
}

void FileTable::unlockRange(int number, std::int64_t offset, std::int64_t length) {
    OpenFile& file = entry(number);
    veldor::unlockRange(file.descriptor, offset, length);
    // Nothing locked is left for closeFile to let go of (a length of 0 runs to the end).
    if (file.locked && offset <= file.lockedFrom &&
        (length == 0 || offset + length >= file.lockedTo)) {
        file.locked = false;
    }
}

void FileTable::syncData(int number) {
    const OpenFile& file = entry(number);
    while (::fdatasync(file.descriptor) != 0) {
        if (errno == EINTR) continue;
        // A file that cannot be synchronised at all (EINVAL) has nothing to wait for.
        if (errno == EINVAL) return;
        fileError(errorForErrno(errno, FileStep::Write), file.name, because(errno));
    }
    if (syncObserver_) syncObserver_(file.name);
}

bool FileTable::textByteWaiting(OpenFile& file) {
    if (file.textEnded) return false;
    if (file.textPosition < file.textBuffer.size()) return true;
    file.textBuffer.resize(kTextBlock);
    ssize_t got;
    while ((got = ::read(file.descriptor, file.textBuffer.data(), file.textBuffer.size())) < 0 &&
           errno == EINTR) {
        retryAfterInterruption();
    }
    if (got < 0) {
        const int systemError = errno;
        file.textBuffer.clear();
        fileError(errorForErrno(systemError, FileStep::Read), file.name, because(systemError));
    }
    file.textBuffer.resize(static_cast<std::size_t>(got));
    file.textPosition = 0;
    if (got == 0) file.textEnded = true;
    return got > 0;
}

std::string FileTable::readFileLine(int number) {
    OpenFile& file = entry(number);
    if (file.mode != FileMode::TextInput) fatalError(ErrorCode::PathFileAccessError);
    if (!textByteWaiting(file) || file.textBuffer[file.textPosition] == kEndOfFileMark) {
        file.textEnded = true;
        fileError(ErrorCode::InputPastEndOfFile, file.name);
    }
    std::string line;
    while (textByteWaiting(file)) {
        const std::uint8_t byte = file.textBuffer[file.textPosition];
        if (byte == kEndOfFileMark) {
            file.textEnded = true;
            break;
        }
        ++file.textPosition;
        if (byte == kLineFeed) {
            // LF CR is one line end, as CR LF is.
            if (textByteWaiting(file) && file.textBuffer[file.textPosition] == kCarriageReturn) {
                ++file.textPosition;
            }
            break;
        }
        if (byte == kCarriageReturn) {
            if (textByteWaiting(file) && file.textBuffer[file.textPosition] == kLineFeed) {
                ++file.textPosition;
            }
            break;
        }
        if (byte == 0) continue;
        if (line.size() == kLongestLine) fileError(ErrorCode::OutOfStringSpace, file.name);
        line.push_back(static_cast<char>(byte));
    }
    return line;
}

int openRegularFileForReading(const std::string& name) {
    struct stat status {};
    return openExistingForReading(name, status);
}

}  // namespace veldor
