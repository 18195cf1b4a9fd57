// Starting, detaching, hearing from and reaping the clipboard's background processes.
#include "clipboard/linux/clipboard_owner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

#include "clipboard/linux/selection_protocol.h"
#include "clipboard/wayland/wayland_selection.h"
#include "clipboard/x11/x11_selection.h"
#include "posix/posix_io.h"

namespace cliptee {
namespace {

constexpr const char* kCannotStart = "cliptee: cannot start the clipboard's background process";
constexpr const char* kServerEnded = "cliptee: the clipboard server ended before taking the text";
constexpr const char* kX11NotOwner = "cliptee: cannot own the X11 CLIPBOARD selection";
constexpr const char* kWaylandNotOwner =
    "cliptee: the Wayland compositor did not take the selection";

// A holder that has not ended this long after it was let go is stuck in the
// display's hands: it is killed, so that it cannot keep cliptee waiting.
constexpr int kHolderPatienceMs = 2000;

// What a background process tells cliptee, in one write.
struct Report {
  char status;  // 'y' owns the clipboard, 'd' no display, 'n' reached but not owner
  ProtocolKind kind;
  Reach wayland;
  Reach x11;
};

constexpr int kStatusFd = 3;
constexpr int kEndFd = 4;

// After this the process holds nothing its parent's caller could wait for:
// no terminal, no standard stream, no working directory, no other fd.
void Detach(int& statusFd, int& endFd) {
  setsid();
  for (int number : {SIGINT, SIGHUP, SIGPIPE, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU})
    signal(number, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // Out of the way of 0..4 first: the caller may have started us with a
  // standard stream closed, so a pipe end can be any number.
  int status = fcntl(statusFd, F_DUPFD, 10);
  int end = endFd >= 0 ? fcntl(endFd, F_DUPFD, 10) : -1;
  if (status < 0 || (endFd >= 0 && end < 0)) _exit(1);
  int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) {
    if (null >= 0)
      dup2(null, fd);
    else
      close(fd);
  }
  dup2(status, kStatusFd);
  statusFd = kStatusFd;
  int last = kStatusFd;
  if (end >= 0) {
    dup2(end, kEndFd);
    endFd = last = kEndFd;
  }
  if (close_range(last + 1, ~0U, 0) != 0) {
    long limit = sysconf(_SC_OPEN_MAX);
    for (long fd = last + 1; fd < limit; ++fd) close(static_cast<int>(fd));
  }
  if (chdir("/") != 0) _exit(1);
}

void Send(int fd, const Report& report) { WriteAll(fd, &report, sizeof report); }

bool Receive(int fd, Report& report) {
  ssize_t got;
  do {
    got = read(fd, &report, sizeof report);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof report);
}

// Forks a child that runs body and ends there: whatever body does, returns
// or throws, nothing of it comes back into the caller's frames.
template <typename Body>
pid_t StartChild(Body body) {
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
    int status = 1;
    try {
      status = body();
    } catch (...) {
    }
    _exit(status);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return pid;
}

int Hold(SelectionProtocol& protocol, Report& report, int statusFd, int endFd) {
  report.status = protocol.Own(nullptr, 0) ? 'y' : 'n';
  Send(statusFd, report);
  if (report.status != 'y') return 1;
  // The status pipe stays open: its end tells cliptee that the holder ended.
  protocol.Serve(endFd);
  return 0;
}

int RunHolder(int statusFd, int endFd) {
  Detach(statusFd, endFd);
  Report report{'d', ProtocolKind::Wayland, Reach::NotSet, Reach::NotSet};
  {
    WaylandSelection wayland;
    report.wayland = wayland.Connect();
    if (report.wayland == Reach::Reached) return Hold(wayland, report, statusFd, endFd);
  }
  report.kind = ProtocolKind::X11;
  X11Selection x11;
  report.x11 = x11.Connect();
  if (report.x11 == Reach::Reached) return Hold(x11, report, statusFd, endFd);
  Send(statusFd, report);
  return 1;
}

int Serve(SelectionProtocol& protocol, Report& report, const char* text, std::size_t n,
          int statusFd) {
  if (protocol.Connect() != Reach::Reached) {
    Send(statusFd, report);
    return 1;
  }
  report.status = protocol.Own(text, n) ? 'y' : 'n';
  Send(statusFd, report);
  close(statusFd);
  if (report.status != 'y') return 1;
  protocol.Serve(-1);
  return 0;
}

int RunServer(ProtocolKind kind, const char* text, std::size_t n, int statusFd) {
  int noEnd = -1;
  Detach(statusFd, noEnd);
  Report report{'d', kind, Reach::NotSet, Reach::NotSet};
  if (kind == ProtocolKind::Wayland) {
    WaylandSelection wayland;
    return Serve(wayland, report, text, n, statusFd);
  }
  X11Selection x11;
  return Serve(x11, report, text, n, statusFd);
}

const char* WaylandPart(Reach reach) {
  switch (reach) {
    case Reach::Unreachable:
      return "WAYLAND_DISPLAY leads to no display";
    case Reach::NoDataControl:
      return "the Wayland compositor offers no data-control";
    default:
      return nullptr;
  }
}

// One line on why no clipboard could be had.
void Explain(const Report& report, char* line, std::size_t size) {
  if (report.status == 'n') {
    std::snprintf(line, size, "%s",
                  report.kind == ProtocolKind::Wayland ? kWaylandNotOwner : kX11NotOwner);
    return;
  }
  const char* wayland = WaylandPart(report.wayland);
  const char* x11 = report.x11 == Reach::NotSet ? "DISPLAY is not set"
                                                : "DISPLAY leads to no X server";
  if (wayland == nullptr && report.x11 == Reach::NotSet) {
    std::snprintf(line, size, "cliptee: no clipboard: neither WAYLAND_DISPLAY nor DISPLAY is set");
  } else if (report.wayland == Reach::Unreachable && report.x11 == Reach::Unreachable) {
    std::snprintf(line, size,
                  "cliptee: no clipboard: WAYLAND_DISPLAY and DISPLAY lead to no display");
  } else if (wayland == nullptr) {
    std::snprintf(line, size, "cliptee: no clipboard: %s", x11);
  } else {
    std::snprintf(line, size, "cliptee: no clipboard: %s, and %s", wayland, x11);
  }
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

ClipboardOwner::~ClipboardOwner() {
  CloseFd(holderEnd_);
  CloseFd(holderStatus_);
}

bool ClipboardOwner::StartHolder() {
  int status[2];
  int end[2];
  if (pipe2(status, O_CLOEXEC) != 0) {
    std::snprintf(reason_, sizeof reason_, "%s", kCannotStart);
    return false;
  }
  if (pipe2(end, O_CLOEXEC) != 0) {
    close(status[0]);
    close(status[1]);
    std::snprintf(reason_, sizeof reason_, "%s", kCannotStart);
    return false;
  }
  pid_t pid = StartChild([&] { return RunHolder(status[1], end[0]); });
  close(status[1]);
  close(end[0]);
  holderStatus_ = status[0];
  holderEnd_ = end[1];
  if (pid < 0) {
    CloseFd(holderStatus_);
    CloseFd(holderEnd_);
    std::snprintf(reason_, sizeof reason_, "%s", kCannotStart);
    return false;
  }
  holder_ = pid;
  Report report{};
  if (!Receive(holderStatus_, report)) {
    EndHolder();
    std::snprintf(reason_, sizeof reason_, "%s", kServerEnded);
    return false;
  }
  kind_ = report.kind;
  if (report.status == 'y') return true;
  EndHolder();
  Explain(report, reason_, sizeof reason_);
  return false;
}

bool ClipboardOwner::HolderAlive() const {
  if (holderStatus_ < 0) return false;
  pollfd fd{holderStatus_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&fd, 1, 0);
  } while (ready < 0 && errno == EINTR);
  // The holder writes nothing after its report: anything ready is its end.
  return ready == 0;
}

void ClipboardOwner::EndHolder() {
  if (holder_ < 0) return;
  CloseFd(holderEnd_);
  pollfd fd{holderStatus_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&fd, 1, kHolderPatienceMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) kill(holder_, SIGKILL);
  CloseFd(holderStatus_);
  while (waitpid(holder_, nullptr, 0) < 0 && errno == EINTR) {
  }
  holder_ = -1;
}

const char* ClipboardOwner::Publish(const char* text, std::size_t n) {
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) {
    EndHolder();
    return kCannotStart;
  }
  InheritOnFork(text, n);
  ProtocolKind kind = kind_;
  pid_t pid = StartChild([&] { return RunServer(kind, text, n, status[1]); });
  close(status[1]);
  Report report{};
  bool told = pid >= 0 && Receive(status[0], report);
  close(status[0]);
  // The holder goes only now, so that the clipboard is never without an
  // owner that refuses pastes before the text is there.
  EndHolder();
  if (pid < 0) return kCannotStart;
  if (told && report.status == 'y') return nullptr;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (told && report.status == 'n')
    return kind == ProtocolKind::Wayland ? kWaylandNotOwner : kX11NotOwner;
  return kServerEnded;
}

}  // namespace cliptee
