#pragma once
// A file's bytes mapped for reading, for a pass that looks at a few fields of many records: the
// system copies nothing into the program, where a read would copy every byte.
//
// Another program may shorten the file while it is mapped. A read of a page that then lies
// wholly past the file's end raises SIGBUS; visitBlocks() catches that signal for the bytes it
// passes on and stops there, so that the caller reads the rest as it reads any file (bytes past
// the end come back as zero) and the run goes on: a shortened file never ends it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace veldor {

class MappedBytes {
  public:
    MappedBytes() = default;
    // Maps the first `length` bytes of the open descriptor read-only. empty() when the system
    // will not map them (a file system without mapping, no address space): the caller reads
    // the file instead. The descriptor may be closed afterwards.
    MappedBytes(int descriptor, std::size_t length);
    ~MappedBytes();
    MappedBytes(MappedBytes&& other) noexcept;
    MappedBytes& operator=(MappedBytes&& other) noexcept;

    bool empty() const { return bytes_ == nullptr; }
    std::size_t size() const { return length_; }

    // Passes the bytes to `visit` in order, in blocks of `blockBytes` (the last may be
    // shorter), and returns how many bytes it passed in blocks that `visit` finished: size()
    // when all, fewer when a read stopped on a page the file no longer has. A stopped read
    // leaves `visit` where it was, its block part-done: it must hold nothing then that needs
    // to be destroyed or undone, and the caller takes up the stopped block again. An exception
    // from `visit` goes through.
    template <typename Visit>
    std::size_t visitBlocks(std::size_t blockBytes, Visit& visit) const {
        return visitGuarded(
            blockBytes,
            [](void* context, std::span<const std::uint8_t> block) {
                (*static_cast<Visit*>(context))(block);
            },
            &visit);
    }

  private:
    using Visitor = void (*)(void* context, std::span<const std::uint8_t> block);
    std::size_t visitGuarded(std::size_t blockBytes, Visitor visit, void* context) const;
    void release();

    const std::uint8_t* bytes_ = nullptr;
    std::size_t length_ = 0;
};

}  // namespace veldor
