// Starts the selection server and hands it the text through a pipe.
#include "clipboard/x11_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>

#include "clipboard/x11_server.h"
#include "frame/posix_os.h"

namespace cliptee {
namespace {

constexpr const char* kServerEnded = "cliptee: the clipboard server ended before taking the text";
constexpr const char* kNotOwner = "cliptee: cannot own the X11 CLIPBOARD selection";
constexpr const char* kNoMemory = "cliptee: the clipboard server has no memory for the text";

// A bigger pipe means fewer wake-ups for an 8 MiB text; where the system
// refuses it, the default size works as well.
constexpr int kPipeSize = 1 << 20;

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// One status byte; false when the server ended without one.
bool ReadStatusByte(int fd, char& status) {
  for (;;) {
    ssize_t got = read(fd, &status, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

// A server that ended early must turn into a failure line, not a SIGPIPE.
struct PipeSignalIgnored {
  struct sigaction previous {};
  PipeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous);
  }
  ~PipeSignalIgnored() { sigaction(SIGPIPE, &previous, nullptr); }
};

}  // namespace

X11Clipboard::X11Clipboard() = default;

X11Clipboard::~X11Clipboard() {
  CloseFd(textFd_);
  CloseFd(statusFd_);
}

bool X11Clipboard::Open() {
  if (!started_) {
    started_ = true;
    return StartServer();
  }
  return ServerAlive();
}

void X11Clipboard::EmptyItems() {
  // The server already owns CLIPBOARD with nothing to offer: that is empty.
}

void X11Clipboard::Close() {
  // X11 has no clipboard lock to release.
}

bool X11Clipboard::StartServer() {
  int text[2];
  int status[2];
  if (pipe2(text, O_CLOEXEC) != 0) return false;
  if (pipe2(status, O_CLOEXEC) != 0) {
    close(text[0]);
    close(text[1]);
    return false;
  }
  fcntl(text[1], F_SETPIPE_SZ, kPipeSize);

  // A Ctrl-C between fork and the child's setsid must not reach the child:
  // it is held back here and the child ignores it before it lets it through.
  sigset_t terminal;
  sigset_t previous;
  sigemptyset(&terminal);
  for (int number : {SIGINT, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU})
    sigaddset(&terminal, number);
  sigprocmask(SIG_BLOCK, &terminal, &previous);
  pid_t pid = fork();
  if (pid == 0) {
    close(text[1]);
    close(status[0]);
    RunSelectionServer(text[0], status[1]);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  close(text[0]);
  close(status[1]);
  textFd_ = text[1];
  statusFd_ = status[0];
  if (pid < 0) {
    CloseFd(textFd_);
    CloseFd(statusFd_);
    return false;
  }
  char byte;
  return ReadStatusByte(statusFd_, byte) && byte == kServerOwns;
}

bool X11Clipboard::ServerAlive() const {
  if (statusFd_ < 0 || textFd_ < 0) return false;
  pollfd fd{statusFd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&fd, 1, 0);
  } while (ready < 0 && errno == EINTR);
  // The server writes nothing more before the text: anything ready is its end.
  return ready == 0;
}

const char* X11Clipboard::Place(const char* text, std::size_t n) {
  if (textFd_ < 0) return kServerEnded;
  bool handed;
  {
    PipeSignalIgnored guard;
    std::uint64_t length = n;
    handed = WriteAll(textFd_, &length, sizeof length) && WriteAll(textFd_, text, n);
  }
  CloseFd(textFd_);
  char status;
  if (!handed || !ReadStatusByte(statusFd_, status)) return kServerEnded;
  switch (status) {
    case kServerOwns:
      return nullptr;
    case kServerNoMemory:
      return kNoMemory;
    default:
      return kNotOwner;
  }
}

}  // namespace cliptee
