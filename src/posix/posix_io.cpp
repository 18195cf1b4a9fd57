// Whole writes and large blocks on POSIX.
#include "posix/posix_io.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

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

bool IsNullDevice(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
}

int OpenOwnDescription(int fd) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
