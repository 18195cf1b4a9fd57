// A standard stream written through a description of our own, or with MSG_DONTWAIT.
#include "posix/no_wait_output.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>

namespace cliptee {

NoWaitOutput::Way NoWaitOutput::Find() {
  struct stat st;
  if (fstat(fd_, &st) != 0) return Way::Waits;
  if (S_ISREG(st.st_mode)) return Way::Plain;
  if (S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3) return Way::Plain;
  if (S_ISSOCK(st.st_mode)) return Way::Send;
  // Reopened through /proc: a pipe opens as the same pipe, a terminal as the
  // same terminal, and neither becomes our controlling terminal.
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_);
  private_.Reset(open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  return private_ ? Way::Private : Way::Waits;
}

NoWaitOutput::Result NoWaitOutput::Write(const void* data, std::size_t size) {
  if (way_ == Way::Unknown) way_ = Find();
  if (way_ == Way::Waits) return {Outcome::WouldWait, 0};
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n;
    if (way_ == Way::Send) {
      n = send(fd_, p + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      n = write(way_ == Way::Private ? private_.get() : fd_, p + done, size - done);
    }
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) return {Outcome::Interrupted, done};
    // A socket that is no stream socket takes no send: it is written as it is.
    if (n < 0 && errno == ENOTSOCK) {
      way_ = Way::Waits;
      return {Outcome::WouldWait, done};
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {Outcome::WouldWait, done};
    return {Outcome::Failed, done};
  }
  return {Outcome::Done, done};
}

}  // namespace cliptee
