// Large blocks on POSIX: mappings with a guard page, huge pages, wiped at a fork.
#include "posix/large_blocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace cliptee {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

// The mapping ends with a page that cannot be touched: a write past the
// block's end faults at once, in every build, rather than landing in
// whatever lies behind it.
void* LargeBlocks::Allocate(std::size_t size) {
  Block* free = nullptr;
  for (Block& b : blocks_)
    if (b.at == nullptr) free = &b;
  if (free == nullptr) return nullptr;
  std::size_t page = PageSize();
  std::size_t used = (size + page - 1) / page * page;
  std::size_t mapped = used + page;
  // Mapped with a huge page's size to spare, so that it can start on one.
  std::size_t spare = kHugePage;
  void* raw = mmap(nullptr, mapped + spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(raw, aligned - start);
  std::uintptr_t end = aligned + mapped;
  if (start + mapped + spare > end) munmap(reinterpret_cast<void*>(end), start + mapped + spare - end);
  void* block = reinterpret_cast<void*>(aligned);
  if (mprotect(reinterpret_cast<void*>(aligned + used), page, PROT_NONE) != 0) {
    munmap(block, mapped);
    return nullptr;
  }
#ifdef __linux__
  madvise(block, used / kHugePage * kHugePage, MADV_HUGEPAGE);
  madvise(block, used, MADV_WIPEONFORK);
#endif
  *free = {block, mapped};
  return block;
}

bool LargeBlocks::Free(void* block) {
  for (Block& b : blocks_) {
    if (b.at != block || block == nullptr) continue;
    munmap(b.at, b.size);
    b = {};
    return true;
  }
  return false;
}

// Huge pages and pages wiped at a fork are Linux's: elsewhere a block is an
// ordinary one, inherited whole.
void InheritOnFork(const void* data, std::size_t size) {
#ifdef __linux__
  if (size == 0) return;
  std::uintptr_t page = PageSize();
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data) / page * page;
  std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size + page - 1) / page * page;
  madvise(reinterpret_cast<void*>(start), end - start, MADV_KEEPONFORK);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace cliptee
