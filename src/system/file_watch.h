#pragma once
// Tells the key wait when a file it shows may have been changed by another program: inotify
// watches on the files themselves (a watch is not an open file and takes no lock) and on their
// directories, for a file that is replaced, created or removed. The descriptor goes into the
// same poll as the keyboard. Where inotify cannot be had, or the files lie on a file system
// that does not report what other machines write to it (a network mount, FUSE), the caller
// looks again every lookInterval milliseconds instead.

#include <chrono>
#include <string>
#include <vector>

namespace veldor {

class FileWatch {
  public:
    // Never: no inotify at all, the files looked at every lookInterval, as where the file
    // system reports nothing (the tests of that look set it).
    enum class Reports { AsTheFileSystemSays, Never };

    explicit FileWatch(std::vector<std::string> paths,
                       Reports reports = Reports::AsTheFileSystemSays);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Readable when an event waits; -1 when there is no inotify.
    int descriptor() const { return descriptor_; }
    // How long a wait may last before the files must be looked at again: none (-1) when every
    // change is reported, else one second.
    std::chrono::milliseconds lookInterval() const { return lookInterval_; }
    // Reads every waiting event without waiting: true when one concerns a watched file. A file
    // that was replaced or created is watched again under its name.
    bool drain();

    // Lets go of every watch while the tool writes the files: a watched file costs every write
    // the kernel's work of reporting it, which over a pass of thousands of writes adds up to a
    // third more time. resume() watches them again; the caller then reads the files afresh, as
    // a redraw does, so that nothing written meanwhile goes unseen.
    void pause();
    void resume();

  private:
    struct Watched {
        std::string path;
        std::string directory;
        std::string name;  // within the directory
        int file = -1;     // the watch on the file itself, -1 while it is missing
        int folder = -1;   // the watch on its directory
    };
    void watchFile(Watched& watched);

    int descriptor_ = -1;
    std::chrono::milliseconds lookInterval_{-1};
    std::vector<Watched> watched_;
    bool paused_ = false;
};

}  // namespace veldor
