#include "console/mapped_bytes.h"

#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <csetjmp>

namespace veldor {

MappedBytes::MappedBytes(int descriptor, std::size_t length) {
    if (length == 0) return;
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, descriptor, 0);
    if (mapped == MAP_FAILED) return;
    bytes_ = static_cast<const std::uint8_t*>(mapped);
    length_ = length;
}

MappedBytes::~MappedBytes() {
    release();
}

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : bytes_(other.bytes_), length_(other.length_) {
    other.bytes_ = nullptr;
    other.length_ = 0;
}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
    if (this != &other) {
        release();
        bytes_ = other.bytes_;
        length_ = other.length_;
        other.bytes_ = nullptr;
        other.length_ = 0;
    }
    return *this;
}

void MappedBytes::release() {
    if (bytes_ != nullptr) ::munmap(const_cast<std::uint8_t*>(bytes_), length_);
    bytes_ = nullptr;
    length_ = 0;
}

namespace {

// The mapped bytes a pass holds at most before it lets go of those it has passed: a multiple of
// any page size.
constexpr std::size_t kReleaseBytes = std::size_t{1} << 20;

// The pass under way (the program reads on one thread, one pass at a time): the mapped range
// whose SIGBUS stops it, and where it stops to.
struct Guard {
    const std::uint8_t* begin = nullptr;
    const std::uint8_t* end = nullptr;
    sigjmp_buf stop;
};
Guard* volatile gGuard = nullptr;
struct sigaction gBefore;  // the SIGBUS action the pass put aside

void onBusError(int, siginfo_t* info, void*) {
    Guard* guard = gGuard;
    const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
    if (guard != nullptr && at >= guard->begin && at < guard->end) siglongjmp(guard->stop, 1);
    // Not a page of the mapping: the action from before the pass takes the signal when the
    // instruction runs again.
    ::sigaction(SIGBUS, &gBefore, nullptr);
}

// Puts the SIGBUS action from before the pass back however the pass ends: done, stopped, or
// left by an exception.
struct RestoreAction {
    ~RestoreAction() {
        gGuard = nullptr;
        ::sigaction(SIGBUS, &gBefore, nullptr);
    }
};

}  // namespace

std::size_t MappedBytes::visitGuarded(std::size_t blockBytes, Visitor visit, void* context) const {
    if (empty() || blockBytes == 0) return 0;
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    // Without the guard no mapped byte is read: the caller reads them all from the file.
    if (::sigaction(SIGBUS, &action, &gBefore) != 0) return 0;
    const RestoreAction restore;
    Guard guard;
    guard.begin = bytes_;
    guard.end = bytes_ + length_;
    // Read again after a stop, so kept in memory rather than in a register.
    volatile std::size_t done = 0;
    if (sigsetjmp(guard.stop, 1) == 0) {
        gGuard = &guard;
        std::size_t released = 0;
        while (done < length_) {
            const std::size_t at = done;
            const std::size_t size = std::min(blockBytes, length_ - at);
            visit(context, {bytes_ + at, size});
            done = at + size;
            // The pages passed are let go of as the pass goes on (the file's pages stay in the
            // system's cache), so that a large file never counts whole in the program's memory.
            if (done - released >= kReleaseBytes) {
                const std::size_t upTo = done / kReleaseBytes * kReleaseBytes;
                ::madvise(const_cast<std::uint8_t*>(bytes_) + released, upTo - released,
                          MADV_DONTNEED);
                released = upTo;
            }
        }
    }
    return done;
}

}  // namespace veldor
