// The background processes' plumbing: fork, detach, die with the parent, reports, reaping.
#include "posix/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>

#include "posix/posix_io.h"

namespace cliptee {
namespace {

constexpr int kTerminalSignals[] = {SIGINT, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};

void CloseFrom(int first, int last) {
  if (first > last) return;
  if (close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
  long limit = std::min<long>(last, sysconf(_SC_OPEN_MAX) - 1);
  for (long fd = first; fd <= limit; ++fd) close(static_cast<int>(fd));
}

// The one child the SIGCHLD handler may reap; 0 for none.
volatile sig_atomic_t watched = 0;

void Reap(int) {
  int saved = errno;
  pid_t pid = watched;
  if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) watched = 0;
  errno = saved;
}

// What its caller ignored, blocked or caught is nothing to a background
// process: a parent that ignores SIGTERM (nohup-like wrappers, some service
// managers) would leave a server that SIGTERM cannot end. Every catchable
// signal goes back to its default, then the terminal's signals and SIGPIPE
// are ignored (a reader that leaves must not end the server), and the mask
// is emptied last: a terminal signal held back over the fork is dropped as
// ignored, a SIGTERM held back acts. Only async-signal-safe calls: sound
// after any fork. sigaction refuses the C library's own signals (32 and 33
// in glibc): they stay as the library keeps them.
void SetOwnSignals() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int number = 1; number < NSIG; ++number)
    if (number != SIGKILL && number != SIGSTOP) sigaction(number, &byDefault, nullptr);
  struct sigaction ignore = byDefault;
  ignore.sa_handler = SIG_IGN;
  for (int number : kTerminalSignals) sigaction(number, &ignore, nullptr);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

TerminalSignalsHeld::TerminalSignalsHeld() {
  sigset_t terminal;
  sigemptyset(&terminal);
  for (int number : kTerminalSignals) sigaddset(&terminal, number);
  sigprocmask(SIG_BLOCK, &terminal, &previous_);
}

TerminalSignalsHeld::~TerminalSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

// Once a server has closed its copy of the holder's end pipe the holder can
// end, and the program, which waits for that, with it: by then the server
// must be out of the caller's working directory, which goes first.
bool Detach(std::vector<int> keep) {
  setsid();
  SetOwnSignals();
  bool moved = chdir("/") == 0;
  int error = errno;

  keep.erase(std::remove(keep.begin(), keep.end(), -1), keep.end());
  std::sort(keep.begin(), keep.end());
  // The standard streams not kept go last, each turned into /dev/null in one
  // step (dup2): the caller's pipes end only once the server holds nothing
  // but /dev/null there and what it keeps.
  std::vector<int> streams;
  for (int fd = 0; fd < 3; ++fd)
    if (!std::binary_search(keep.begin(), keep.end(), fd)) streams.push_back(fd);
  std::vector<int> left = keep;
  left.insert(left.end(), streams.begin(), streams.end());
  std::sort(left.begin(), left.end());
  int next = 0;
  for (int fd : left) {
    CloseFrom(next, fd - 1);
    next = fd + 1;
  }
  CloseFrom(next, ~0U >> 1);
  if (!streams.empty()) {
    int null = open("/dev/null", O_RDWR);
    int first = streams.front();
    if (null >= 0 && null != first) {
      dup2(null, first);
      close(null);
    }
    for (int fd : streams)
      if (null < 0)
        close(fd);
      else if (fd != first)
        dup2(first, fd);
  }
  errno = error;
  return moved;
}

bool DieWithParent(pid_t parent) {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
  // A parent that ended before the promise was made sent no signal.
  if (getppid() == parent) return true;
  errno = ESRCH;
  return false;
}

void SendBytes(int fd, const void* data, std::size_t size) { WriteAll(fd, data, size); }

bool ReceiveBytes(int fd, void* data, std::size_t size) {
  ssize_t got;
  do {
    got = read(fd, data, size);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(size);
}

void ReapedChild::Watch(pid_t pid) {
  struct sigaction action {};
  action.sa_handler = Reap;
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&action.sa_mask);
  watched = pid;
  sigaction(SIGCHLD, &action, nullptr);
}

bool ReapedChild::Unwatch() {
  sigset_t child;
  sigset_t previous;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child, &previous);
  bool reaped = watched == 0;
  watched = 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return reaped;
}

void EndChild(pid_t pid, int endFd, int patienceMs) {
  pollfd fd{endFd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&fd, 1, patienceMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) kill(pid, SIGKILL);
  WaitForChild(pid);
}

void WaitForChild(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace cliptee
