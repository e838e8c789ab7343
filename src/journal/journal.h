#pragma once
// The journal of a board: every change veldor makes to USERS.SUP, kept in a file of its own
// (journal_format.h) ahead of the write. A pass tells it what it is about to write
// (data/write_ahead.h); the journal appends that, as one change (its Begin, then its Writes),
// and syncs it before the pass writes USERS.SUP; once USERS.SUP's writes are on the disk, it
// appends the change's Complete (without a wait of its own: lost in a crash, it leaves the change
// incomplete, which undoes the same). A change cut off by a kill or a crash is left without its
// Complete, with whatever of it was synced.
//
// The file is opened at the first write, never for a look alone, and created then when it is
// missing: through the same rule as every file veldor writes (system/link_rule.h), with the
// owner, group and mode of the board's files (FileTable::setCreationModel). It is refused, and
// with it the write, when it lies in the board's data directory, when it belongs to another
// user than root, the running user or the owner of the board's files, when it has more than one
// link, when it is the journal of another data directory, and when it is damaged anywhere but at
// a torn end (a record cut short, which a kill during an append leaves, and which is cut off).
// Two runs may write one journal at once: each append is made under a lock on the file's first
// bytes, at its end as it is then, and change ids are given out under that lock.
//
// Every failure ends the run (system/program_end.h) with the journal's name and reason and the
// advice that --journal names another and --no-journal writes none; USERS.SUP is then not written.
//
// The journal keeps the most recent changes within its size bound: once a change is complete and
// the file is larger, whole changes are dropped from the oldest (never the one just made) by
// writing the rest to a new file and renaming it over the old, and a note says so (takeNotes).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/settings_record.h"
#include "data/write_ahead.h"
#include "journal/journal_format.h"
#include "journal/journal_reader.h"
#include "system/numbered_files.h"

namespace veldor {

// The default size bound: room for the changes of many sessions and of a bulk change of a
// large board, on the SD card of a small machine too.
constexpr std::uint64_t kDefaultJournalBound = 64u << 20;

// The name of the default journal, in the directory of the configuration file.
inline constexpr std::string_view kJournalFileName = "VELDOR.JNL";

struct JournalPlace {
    std::string path;           // the journal file
    std::string dataDirectory;  // the board's data directory, as the system resolves it
    dev_t dataDevice = 0;       // and the directory itself, to keep the journal out of it
    ino_t dataInode = 0;
    uid_t boardOwner = 0;  // the owner of the board's files
    std::uint64_t sizeBound = kDefaultJournalBound;
};

// Reads the journal at `place.path` for a look (the history, an undo's plan): read alone,
// under a shared lock, refused as a write would refuse it (above), but a torn end is left as it
// is and any damage is in the contents, with every change before it. A missing file reads as a
// journal with nothing in it. The failures end the run.
JournalContents readJournalFile(FileTable& files, const JournalPlace& place);

class Journal final : public WriteAhead {
  public:
    Journal(FileTable& files, JournalPlace place, SettingsLayout layout);
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // The mode and its arguments that the changes from now on are made by ("C", "--network
    // InterLinkNet --on").
    void setMode(std::string mode) { mode_ = std::move(mode); }
    // The id of the change last begun, once it is in the file.
    std::optional<std::uint64_t> lastChange() const { return lastChange_; }
    // What the journal has to tell the operator since the last call: changes it dropped for its
    // size bound, one line each.
    std::vector<std::string> takeNotes();
    const JournalPlace& place() const { return place_; }
    // Why a change could not be written to the journal, as far as a look tells without opening
    // or creating anything (it lies in the data directory; the running user may not write it,
    // or its directory when it is missing), in a few words; empty when nothing is seen against
    // it. For a command that asks questions before it writes.
    std::string writeRefusal() const;

    void willWrite(std::int64_t user, std::int64_t offset, std::span<const std::uint8_t> before,
                   std::span<const std::uint8_t> after) override;
    bool wantsSync() const override { return buffer_.size() >= kSyncBytes; }
    void sync() override;
    void changeWritten() override;
    void passEnded() noexcept override;

  private:
    static constexpr std::size_t kSyncBytes = 8u << 20;

    // Appends the records buffered, under the lock, and (Wait::Yes) waits until they are on
    // the disk.
    enum class Wait { Yes, No };
    void append(Wait wait = Wait::Yes);
    void appendLocked(Wait wait);
    // Opens the file (the first time, or again once another has been put in its place).
    void open();
    // Reads what a writer needs of it, under the lock: `lastId_` and `knownEnd_`, the records
    // walked by their headers; a torn end is cut off, an empty file given its start.
    void readEnd();
    // Drops old changes while the file is over its bound.
    void keepWithinBound();
    // Gives the change in progress its id: the buffered records of it carry it from then on.
    void giveId(std::uint64_t id);
    // Runs `step`, and a failure it meets is a journal's failure: the advice is added.
    template <typename Step>
    void asJournal(Step step);

    FileTable& files_;
    const JournalPlace place_;
    const SettingsLayout layout_;
    std::string mode_;
    std::optional<NumberedFile> file_;  // open from a change's first append to its end
    // The file last open, and its length after the last read or append: when the file opened
    // for the next change is the same, of that length, it is not read again.
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::uint64_t knownEnd_ = 0;
    std::uint64_t lastId_ = 0;    // the highest id in the file, or the lowest kept less one
    // The change in progress: begun (its Begin buffered or written), its id once written.
    bool begun_ = false;
    ChangeHeader header_;
    std::optional<std::uint64_t> id_;
    std::optional<std::uint64_t> lastChange_;
    std::vector<std::uint8_t> buffer_;  // whole records, not yet in the file
    std::optional<WritesRecords> writes_;
    std::vector<std::string> notes_;
};

}  // namespace veldor
