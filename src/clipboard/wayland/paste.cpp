// Writing one paste: through a description of our own, to a socket without waiting, or by a child.
#include "clipboard/wayland/paste.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "clipboard/linux/display_protocol.h"
#include "posix/child_process.h"
#include "posix/posix_io.h"

namespace cliptee {
namespace {

// What a child writes at once, and reports having written: a reader that
// takes a little now and then renews its grace as often.
constexpr std::size_t kChildPiece = PIPE_BUF;

bool SameFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// A terminal opened anew is the same terminal when the device is; a pty's
// master is not reopened at all: through /proc it would make a new pty.
bool SameTerminal(int passed, int own) {
  unsigned int number = 0;
  if (ioctl(passed, TIOCGPTN, &number) == 0) return false;
  unsigned int first = 0;
  unsigned int second = 0;
  return ioctl(passed, TIOCGDEV, &first) == 0 && ioctl(own, TIOCGDEV, &second) == 0 &&
         first == second;
}

// The reader's pipe or terminal opened anew, non-blocking, in a description
// of our own, or -1 where that cannot be had (no /proc, not allowed, another
// kind of file, or what opened is not what was passed).
int OwnDescription(int fd, const struct stat& status) {
  bool pipe = S_ISFIFO(status.st_mode);
  bool terminal = S_ISCHR(status.st_mode) && isatty(fd);
  if (!pipe && !terminal) return -1;
  UniqueFd own(OpenOwnDescription(fd));
  if (!own) return -1;
  bool same = pipe ? SameFile(fd, own.get()) : SameTerminal(fd, own.get());
  return same ? own.Release() : -1;
}

// The child's whole life: the text into the reader's descriptor as it was
// passed, waiting where it must, one byte on report after each piece. It
// relies on what fork leaves of a single-threaded process, and calls no
// more than the system; it ends with the server (PR_SET_PDEATHSIG), and
// holds nothing of the server's but the two descriptors.
[[noreturn]] void WriteInChild(pid_t server, int fd, int report, const char* text,
                               std::size_t size) {
  if (!DieWithParent(server)) _exit(1);
  int low = std::min(fd, report);
  int high = std::max(fd, report);
  if (low > 0) close_range(0, static_cast<unsigned>(low) - 1, 0);
  if (high > low + 1)
    close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
  close_range(static_cast<unsigned>(high) + 1, ~0U, 0);
  const char progress = 0;
  for (std::size_t sent = 0; sent < size;) {
    ssize_t n = write(fd, text + sent, std::min(kChildPiece, size - sent));
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      // A full report pipe already tells of progress the server has not read.
      (void)!write(report, &progress, 1);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A description the reader left non-blocking.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitFor(fd, POLLOUT);
      continue;
    }
    break;
  }
  _exit(0);
}

}  // namespace

Paste::Paste(int fd) {
  struct stat status {};
  bool known = fstat(fd, &status) == 0;
  if (known && S_ISSOCK(status.st_mode)) {
    fd_.Reset(fd);
    way_ = Way::Socket;
    return;
  }
  int own = known ? OwnDescription(fd, status) : -1;
  if (own >= 0) {
    close(fd);
    fd_.Reset(own);
    way_ = Way::Own;
    return;
  }
  fd_.Reset(fd);
  way_ = Way::Waiting;
}

Paste::~Paste() { EndChild(); }

Paste::Paste(Paste&& other) noexcept
    : deadline(other.deadline),
      fd_(std::move(other.fd_)),
      way_(other.way_),
      sent_(other.sent_),
      child_(std::exchange(other.child_, -1)) {}

Paste& Paste::operator=(Paste&& other) noexcept {
  if (this == &other) return *this;
  EndChild();
  deadline = other.deadline;
  fd_ = std::move(other.fd_);
  way_ = other.way_;
  sent_ = other.sent_;
  child_ = std::exchange(other.child_, -1);
  return *this;
}

// A child still at work when its paste is given up (its grace passed, or
// the server ends) is ended with it. Once it has gone, its report pipe has
// ended too, so this waits for no more than its end.
void Paste::EndChild() {
  if (child_ <= 0) return;
  kill(child_, SIGKILL);
  WaitForChild(child_);
  child_ = -1;
}

bool Paste::Start(const char* text, std::size_t size) {
  if (way_ != Way::Waiting) return true;
  int report[2];
  if (pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  UniqueFd reportRead(report[0]), reportWrite(report[1]);
  pid_t server = getpid();
  pid_t pid = fork();
  if (pid == 0) WriteInChild(server, fd_.get(), reportWrite.get(), text, size);
  if (pid < 0) return false;
  child_ = pid;
  // The child has the reader's descriptor now; the report pipe ends when the child does.
  fd_ = std::move(reportRead);
  way_ = Way::Child;
  return true;
}

bool Paste::Continue(const char* text, std::size_t size, bool ending) {
  if (way_ == Way::Waiting) return true;
  if (way_ == Way::Child) {
    char heard[64];
    for (;;) {
      ssize_t n = read(fd_.get(), heard, sizeof heard);
      if (n > 0) {
        if (ending) deadline = Clock::now() + kEndGrace;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      // The child has ended: the text was written whole, or its reader left.
      WaitForChild(child_);
      child_ = -1;
      return false;
    }
  }
  for (;;) {
    ssize_t n = way_ == Way::Socket
                    ? send(fd_.get(), text + sent_, size - sent_, MSG_DONTWAIT | MSG_NOSIGNAL)
                    : write(fd_.get(), text + sent_, size - sent_);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
      if (ending) deadline = Clock::now() + kEndGrace;
      if (sent_ == size) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full pipe waits for the next poll; any other failure ends the paste.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

}  // namespace cliptee
