// POSIX helpers shared by the Os and the Linux clipboard: whole writes, large blocks.
#pragma once

#include <sys/stat.h>

#include <cstddef>

namespace cliptee {

// Waits until fd is ready for events: a descriptor inherited in
// non-blocking mode waits here instead of failing.
void WaitFor(int fd, short events);

// Whether st is /dev/null's, which takes a write and ends a read at once.
bool IsNullDevice(const struct stat& st);

// fd opened anew through /proc, write-only and non-blocking, in a file
// description of our own: a pipe opens as the same pipe, a terminal as the
// same terminal (and not as our controlling one), so that the flags of the
// description others share stay theirs. -1 where that cannot be had.
int OpenOwnDescription(int fd);

// Writes all size bytes to fd, waiting where fd is non-blocking; false when
// a write failed.
bool WriteAll(int fd, const void* data, std::size_t size);

// Blocks of 2 MiB or more, each a mapping of its own, on huge pages where
// the system allows (a large text filled page by page then costs a few
// faults, not thousands) and empty in every forked child: the clipboard's
// processes must not share the run's pages, or each write to them would
// copy one. The child sees the range as fresh zeroed memory rather than
// none (MADV_WIPEONFORK, not MADV_DONTFORK), so that tools which walk its
// mappings, such as valgrind, find them as they were told. Freeing a block
// unmaps it, and its marks go with it.
class LargeBlocks {
 public:
  static constexpr std::size_t kLeast = std::size_t{2} << 20;

  LargeBlocks() = default;
  LargeBlocks(const LargeBlocks&) = delete;
  LargeBlocks& operator=(const LargeBlocks&) = delete;

  // size >= kLeast; nullptr on failure.
  [[nodiscard]] void* Allocate(std::size_t size);
  // False when block is none of these: it is someone else's to free.
  bool Free(void* block);

 private:
  struct Block {
    void* at = nullptr;
    std::size_t size = 0;  // of the mapping, whole pages, its guard page included
  };
  Block blocks_[4];
};

// Lets a child forked from now on inherit the pages of data[0..size), which
// may lie in a LargeBlocks block; the rest of that block stays empty there.
void InheritOnFork(const void* data, std::size_t size);

}  // namespace cliptee
