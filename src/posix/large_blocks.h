// The text's large blocks: mappings of their own, on huge pages, empty in a forked child.
#pragma once

#include <cstddef>

namespace cliptee {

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
