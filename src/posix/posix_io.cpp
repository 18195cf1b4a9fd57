// Whole writes and large blocks on POSIX.
#include "posix/posix_io.h"

#include <errno.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace cliptee {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

void WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitFor(fd, POLLOUT);
      continue;
    }
    return false;
  }
  return true;
}

void* AllocateLarge(std::size_t size) {
  if (size < kHugePage) return std::malloc(size);
  void* block = nullptr;
  if (posix_memalign(&block, kHugePage, size) != 0) return nullptr;
#ifdef __linux__
  // Whole pages only: the allocator's own bookkeeping lies before the block.
  madvise(block, size / kHugePage * kHugePage, MADV_HUGEPAGE);
  // The block starts on a page; only its whole pages, none shared with other blocks.
  madvise(block, size / PageSize() * PageSize(), MADV_DONTFORK);
#endif
  return block;
}

// Huge pages and pages left out of a fork are Linux's: elsewhere a block is
// an ordinary one, inherited whole.
void InheritOnFork(const void* data, std::size_t size) {
#ifdef __linux__
  if (size == 0) return;
  std::uintptr_t page = PageSize();
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data) / page * page;
  std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size + page - 1) / page * page;
  madvise(reinterpret_cast<void*>(start), end - start, MADV_DOFORK);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace cliptee
