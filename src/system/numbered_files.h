#pragma once
// The numbered files through which every file is handled: a table of open files indexed by
// fileNumber 1 to 255. The configuration file is read as text lines; the host record files and
// the settings file by record number (random mode) or byte position (binary mode). Every failure
// ends the program through fatalError with the error number that matches the system's errno.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "system/program_end.h"
#include "system/record_lock.h"

namespace veldor {

enum class FileMode { TextInput, Random, Binary };

// Every open, of every mode, walks to the file by the rule of system/link_rule.h: no symbolic
// link of another user at the name or on the way, no file of two names that is not its
// directory owner's, nothing but a regular file opened at all; else error 75 saying which.
// How a random or binary file is opened. CreateReadWrite: read/write, else write-only, else
// read-only, and a missing file is created empty, through no link at all. A read or write that
// the narrower open does not allow is "Permission denied" with the reason the open for both was
// refused.
// ExistingReadOnly: for reading alone, and only a regular file that exists: a missing file is error
// 53 (76 when its directory is missing), and anything else (a directory, a FIFO, a device) is
// error 75. The open never waits.
enum class Access { CreateReadWrite, ExistingReadOnly };

class FileTable {
  public:
    static constexpr int kLowestNumber = 1;
    static constexpr int kHighestNumber = 255;

    FileTable();
    ~FileTable();  // closes every file still open
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    // The lowest number from 1 up under which no file is open (error 52 when all are in use).
    int freeFileNumber() const;

    // Opens `name` under `number`. Text input: the file must exist (53). Random and binary: as
    // `access` says (above). A record length below 1 is error 5; a number in use is 55; outside
    // 1..255 is 52.
    void openFile(const std::string& name, FileMode mode, int number,
                  std::int64_t recordLength = 128, Access access = Access::CreateReadWrite);

    // Whether the file's name still names the file open under `number` (one stat): false when
    // the name is gone, or another file has taken it (a program that saves by writing a new
    // file and renaming it over the old one), and what is written through the number would go
    // into a file no one reads any more.
    bool stillNamed(int number);

    // Lets go of the file's record locks and closes it; nothing happens when no file is open
    // under the number.
    void closeFile(int number);
    void closeAll();
    bool isOpen(int number) const;  // false for a number outside 1..255 too

    // The file's current length in bytes.
    std::int64_t fileLength(int number);
    // The status of the file open under `number` (fstat): its owner, links and mode.
    struct stat fileStatus(int number);
    // Cuts the file to `length` bytes. Only for a file that this tool alone writes, under a lock
    // of its own (the journal's torn end): never a board's file, where another program may have
    // written past the point.
    void truncateFile(int number, std::int64_t length);

    // Random mode: reads buffer.size() bytes from byte (position - 1) * recordLength, so a buffer
    // of several records reads them in one call. Binary mode: from byte (position - 1).
    // Bytes at or beyond the end of the file come back as zero. A position below 1, or one whose
    // byte offset does not fit in 64 bits, is error 63. A file opened for text input is error 75.
    // One positioned read (repeated only when the system returns fewer bytes than are there).
    // Returns how many of the bytes came from the file.
    std::size_t getRecord(int number, std::int64_t position, std::span<std::uint8_t> buffer);

    // Writes the bytes at the same place; the file grows as needed. A write that stores fewer
    // bytes than asked is error 61. A write that fails part-way (a full disk, a hole of a sparse
    // file that finds no space, a file-size limit) leaves nothing of itself: the bytes it
    // covered are put back as they were read just before, and what it stored past the file's
    // old end is overwritten with zeros (the file is never cut back: another program may have
    // written past the old end meanwhile).
    void putRecord(int number, std::int64_t position, std::span<const std::uint8_t> bytes);
    // The same, for a caller that has just read every byte the write covers, under a lock that
    // keeps other writers out, and changed only the bytes from `changedAt` on that were `was`:
    // nothing is read before the write, as a write that fails part-way has only those to put
    // back, and the file, which holds the whole range already, keeps its length.
    void putRecordChanging(int number, std::int64_t position, std::span<const std::uint8_t> bytes,
                           std::size_t changedAt, std::span<const std::uint8_t> was);

    // Writes `bytes` back over what an earlier write of this run changed, while a failure is
    // already ending it: the put-back of a change made in several writes, of which a later one
    // failed. Nothing is reported, as nothing more could be done about it.
    void restoreBytes(int number, std::int64_t position,
                      std::span<const std::uint8_t> bytes) noexcept;

    // Locks `length` bytes from byte `offset` (from 0) of the file under `number`: Shared for a
    // read, Exclusive for a write, held until unlockRange or closeFile (record_lock.h). A range
    // that someone else holds is tried again for up to five seconds, the wait hook running
    // before each pause; still held then, error 70. A file system without such locks: no lock
    // and no error. A lock the open's access does not allow (a shared lock on a file open for
    // writing only) is error 75. A length of 0 locks nothing.
    void lockRange(int number, std::int64_t offset, std::int64_t length, LockMode mode);
    // The same for a caller that can go on without the range: false, and no lock taken, when
    // someone else still holds it after the wait (after the first try with OneTry).
    bool lockRangeUnlessHeld(int number, std::int64_t offset, std::int64_t length, LockMode mode,
                             LockPatience patience = LockPatience::UpToLimit);
    // Ends the run as a write to the file under `number` would when the file could be opened
    // for reading alone: "Permission denied" and the reason the open for writing was refused.
    void requireWritable(int number) { requireAccess(entry(number), true); }
    // Lets go of a lock taken with lockRange before the file is closed.
    void unlockRange(int number, std::int64_t offset, std::int64_t length);
    // Runs before each pause of a lock wait; it may end the program there.
    void setLockWaitHook(std::function<void()> hook) { lockWait_.beforePause = std::move(hook); }

    // Waits until the file's data written so far is on the disk (fdatasync). A failure is a
    // failed write and ends the program; a file that cannot be synchronised at all has nothing
    // to wait for.
    void syncData(int number);

    // The next text line: the bytes up to CR, LF, CR LF or LF CR; Ctrl+Z or the end of the file
    // ends the file; NUL bytes are dropped. Nothing left: error 62. A line longer than a text
    // (32,767 bytes) is error 14. The file is read in blocks.
    std::string readFileLine(int number);

    // Called after every successful putRecord with the file's name, the byte offset from 0 and
    // the length written. Tests and the fuzz target watch the writes through it.
    using WriteObserver =
        std::function<void(const std::string& name, std::int64_t offset, std::size_t length)>;
    void setWriteObserver(WriteObserver observer) { writeObserver_ = std::move(observer); }
    // Called after every successful syncData with the file's name.
    using SyncObserver = std::function<void(const std::string& name)>;
    void setSyncObserver(SyncObserver observer) { syncObserver_ = std::move(observer); }
    // Called when a write has failed part-way, before anything is put back, with the file's
    // name, the write's byte offset and how many of its bytes were stored. The tests hold the
    // put-back there while another process writes.
    using FailedWriteHook =
        std::function<void(const std::string& name, std::int64_t offset, std::size_t stored)>;
    void setFailedWriteHook(FailedWriteHook hook) { failedWriteHook_ = std::move(hook); }

    // A file that a random or binary open creates from now on gets the owner, group and
    // permission bits (without execute) of the file `model`, where the running user may set
    // them: a board's USERS.SUP those of its USERS.DAT. Empty (the start): as the system makes
    // it, the running user's, with the umask's mode.
    void setCreationModel(std::string model) { creationModel_ = std::move(model); }

  private:
    // Writes the bytes at the byte offset. A write that fails part-way puts `old` back over what
    // it covered from byte `oldAt` of the write on, and zeros over what it stored from
    // `lengthBefore` (the file's length before it) on.
    void writeWithPutBack(int number, std::int64_t offset, std::span<const std::uint8_t> bytes,
                          std::size_t oldAt, std::span<const std::uint8_t> old,
                          std::int64_t lengthBefore);
    struct OpenFile {
        int descriptor = -1;
        FileMode mode = FileMode::Random;
        std::int64_t recordLength = 128;
        std::string name;
        // Text input only: bytes read ahead and the position in them.
        std::vector<std::uint8_t> textBuffer;
        std::size_t textPosition = 0;
        bool textEnded = false;
        bool locked = false;  // a lockRange took a lock: closeFile lets go of it first
        // The bytes from the first to the last that a lockRange locked since the file was
        // opened or last wholly let go: an unlockRange over all of them leaves no lock.
        std::int64_t lockedFrom = 0, lockedTo = 0;
        // The file the descriptor holds, as the open found it.
        dev_t device = 0;
        ino_t inode = 0;
        // A random or binary file that the system would not open for reading and writing, and
        // so was opened for one of them alone: the error of the refused open, and whether the
        // file may be read (else only written). 0 for a file opened as asked.
        int refusedOpenError = 0;
        bool readable = true;
    };
    // A read (`forWriting` false) or a write on a file opened without that access because the
    // open for both was refused ends the run with the refused open's error: "Permission denied"
    // and the system's reason, rather than the bad descriptor the step itself would meet.
    static void requireAccess(const OpenFile& file, bool forWriting);
    OpenFile& entry(int number);
    static std::int64_t byteOffset(const OpenFile& file, std::int64_t position, std::size_t length);
    // Refills the read-ahead when it is used up; false at the end of the file or after Ctrl+Z.
    static bool textByteWaiting(OpenFile& file);
    std::vector<OpenFile> files_;  // index 0 unused
    WriteObserver writeObserver_;
    SyncObserver syncObserver_;
    FailedWriteHook failedWriteHook_;
    LockWait lockWait_;
    std::string creationModel_;
};

// A numbered file closed on every way out of the scope that holds it: a return, or a program
// end thrown through it. Opens `name` under the lowest free number, as FileTable::openFile does.
class NumberedFile {
  public:
    NumberedFile(FileTable& files, const std::string& name, FileMode mode,
                 std::int64_t recordLength = 128, Access access = Access::CreateReadWrite);
    ~NumberedFile();
    NumberedFile(NumberedFile&& other) noexcept : files_(other.files_), number_(other.number_) {
        other.number_ = 0;
    }
    NumberedFile& operator=(NumberedFile&&) = delete;

    int number() const { return number_; }
    // Closes it before the scope ends (FileTable::closeFile); the guard then has nothing to do.
    void close();

  private:
    FileTable& files_;
    int number_ = 0;  // 0: nothing open
};

// Opens `name`, which must be an existing regular file, for reading alone, outside the table: a
// text the caller reads itself. The open never waits; the descriptor is the caller's to close.
// A missing file is error 53 (76 when its directory is missing too), one that is no regular file
// (a directory, a FIFO, a device) error 75, each with the file's name and the reason; the walk to
// it is that of every open (above).
int openRegularFileForReading(const std::string& name);

// The error number for an errno from opening, reading or writing a file.
enum class FileStep { OpenText, OpenRandom, Read, Write };
ErrorCode errorForErrno(int systemError, FileStep step);

}  // namespace veldor
