// A standard stream written through a description of our own, or with MSG_DONTWAIT.
#include "posix/no_wait_output.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/posix_io.h"

namespace cliptee {

NoWaitOutput::Way NoWaitOutput::Find() {
  struct stat st;
  if (fstat(fd_, &st) != 0) return Way::Waits;
  if (S_ISREG(st.st_mode)) return Way::Plain;
  if (IsNullDevice(st)) return Way::Plain;
  if (S_ISSOCK(st.st_mode)) return Way::Send;
  private_.Reset(OpenOwnDescription(fd_));
  return private_ ? Way::Private : Way::Waits;
}

WriteNowResult NoWaitOutput::Write(const void* data, std::size_t size) {
  if (way_ == Way::Unknown) way_ = Find();
  if (way_ == Way::Waits) return {WriteNowStatus::WouldWait, 0};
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
    if (n < 0 && errno == EINTR) return {WriteNowStatus::Interrupted, done};
    // A socket that is no stream socket takes no send: it is written as it is.
    if (n < 0 && errno == ENOTSOCK) {
      way_ = Way::Waits;
      return {WriteNowStatus::WouldWait, done};
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return {WriteNowStatus::WouldWait, done};
    return {WriteNowStatus::Failed, done};
  }
  return {WriteNowStatus::Done, done};
}

}  // namespace cliptee
