// A pipe peeked into with tee(2), and what is used of it spliced out with splice(2).
#include "posix/pipe_peek.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "posix/posix_io.h"

namespace cliptee {

bool PipePeek::Ready() {
  if (readEnd_) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd_.Reset(fds[0]);
  writeEnd_.Reset(fds[1]);
  return true;
}

void PipePeek::Reset() {
  readEnd_.Reset();
  writeEnd_.Reset();
}

ssize_t PipePeek::Peek(int fd, void* buffer, std::size_t size, bool wait) {
  for (;;) {
    ssize_t got = TryPeek(fd, buffer, size);
    if (got >= 0 || errno != EAGAIN || !wait) return got;
    WaitFor(fd, POLLIN);
  }
}

// Our pipe is empty before each tee or splice, so that only the source can
// make it wait: SPLICE_F_NONBLOCK then says whether the source holds
// anything, whatever the flags of its description.
ssize_t PipePeek::TryPeek(int fd, void* buffer, std::size_t size) {
  ssize_t copied;
  do {
    copied = tee(fd, writeEnd_.get(), size, SPLICE_F_NONBLOCK);
  } while (copied < 0 && errno == EINTR);
  if (copied <= 0) return copied;
  return ReadOurs(buffer, static_cast<std::size_t>(copied));
}

ssize_t PipePeek::Splice(int fd, void* buffer, std::size_t size) {
  ssize_t moved;
  do {
    moved = splice(fd, nullptr, writeEnd_.get(), nullptr, size, SPLICE_F_NONBLOCK);
  } while (moved < 0 && errno == EINTR);
  if (moved <= 0) return moved;
  return ReadOurs(buffer, static_cast<std::size_t>(moved));
}

// What tee or splice put in our pipe is all there: one read takes it, or a few.
ssize_t PipePeek::ReadOurs(void* buffer, std::size_t size) {
  char* to = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = read(readEnd_.get(), to + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return -1;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace cliptee
