// A pipe's bytes copied by tee(2) and later taken by splice(2) into /dev/null.
#include "frame/pipe_look.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace cliptee {

bool PipeLook::Ready() {
  if (null_) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
  UniqueFd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null) return false;
  readEnd_ = std::move(readEnd);
  writeEnd_ = std::move(writeEnd);
  null_ = std::move(null);
  return true;
}

// Our pipe is empty before each tee, so that only the source can make it
// wait: SPLICE_F_NONBLOCK then says whether the source holds anything,
// whatever the flags of its description.
ReadResult PipeLook::TryPeek(int fd, void* buffer, std::size_t size) {
  ssize_t copied;
  do {
    copied = tee(fd, writeEnd_.get(), size, SPLICE_F_NONBLOCK);
  } while (copied < 0 && errno == EINTR);
  if (copied == 0) return {ReadStatus::End, 0};
  if (copied < 0) {
    if (errno == EAGAIN) return {ReadStatus::Later, 0};
    return {ReadStatus::Error, 0};
  }
  // The copy is all in our pipe: one read takes it, or a few.
  char* to = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < static_cast<std::size_t>(copied)) {
    ssize_t n = read(readEnd_.get(), to + got, static_cast<std::size_t>(copied) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {ReadStatus::Error, 0};
    got += static_cast<std::size_t>(n);
  }
  return {ReadStatus::Data, got};
}

// Another reader of the same pipe may have taken some of these bytes
// meanwhile: what is gone is not waited for.
void PipeLook::Skip(int fd, std::size_t size) {
  while (size > 0) {
    ssize_t n = splice(fd, nullptr, null_.get(), nullptr, size, SPLICE_F_NONBLOCK);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace cliptee
