// Forking, detaching, hearing from and reaping the program's background processes.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <type_traits>
#include <vector>

namespace cliptee {

// The terminal's signals (Ctrl-C, a hang-up, the stops) held back while a
// child is forked, and the mask as it was put back once it is.
class TerminalSignalsHeld {
 public:
  TerminalSignalsHeld();
  ~TerminalSignalsHeld();
  TerminalSignalsHeld(const TerminalSignalsHeld&) = delete;
  TerminalSignalsHeld& operator=(const TerminalSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Forks a child that runs body and ends there with its status: whatever
// body does, returns or throws, nothing of it comes back into the caller's
// frames. A Ctrl-C between the fork and the child's Detach must not reach
// the child: it is held back until then. The child allocates, may throw, and
// goes on with xcb or libwayland: sound because the program has one thread,
// so that no lock of malloc's, the unwinder's or the libraries' can be held
// by a thread the fork left behind. A second thread would hold the children
// to async-signal-safe calls. Returns the child's pid, or -1 with errno.
template <typename Body>
pid_t StartChild(Body body) {
  TerminalSignalsHeld held;
  pid_t pid = fork();
  if (pid == 0) {
    int status = 1;
    try {
      status = body();
    } catch (...) {
    }
    _exit(status);
  }
  return pid;
}

// In the child: after this it holds nothing its parent's caller could wait
// for: its own session, every signal at its default but the terminal's and
// SIGPIPE, which are ignored, none blocked (whatever its caller ignored or
// blocked: SIGTERM ends it), no standard stream,
// working directory /, no descriptor but those kept (-1 keeps nothing), each
// where it was. Nothing is moved or duplicated, so that it needs no
// descriptor beyond those the caller had. The working directory goes first,
// the descriptors last; /dev/null takes the standard streams' places. False
// (errno set) where / could not be made the working directory.
[[nodiscard]] bool Detach(std::vector<int> keep);

// In the child: it is killed as its parent ends, however that ends. False
// (errno set) where the system would not promise it, or where parent has
// ended already.
[[nodiscard]] bool DieWithParent(pid_t parent);

void SendBytes(int fd, const void* data, std::size_t size);
[[nodiscard]] bool ReceiveBytes(int fd, void* data, std::size_t size);

// A report a child writes to its parent in one piece, read in one piece:
// all of it int-sized, so that no byte of it is padding left unset.
template <typename Report>
void SendReport(int fd, const Report& report) {
  static_assert(std::is_trivially_copyable_v<Report>);
  SendBytes(fd, &report, sizeof report);
}
template <typename Report>
[[nodiscard]] bool ReceiveReport(int fd, Report& report) {
  static_assert(std::is_trivially_copyable_v<Report>);
  return ReceiveBytes(fd, &report, sizeof report);
}

// One child at a time, reaped by SIGCHLD as soon as it ends (its display
// went away, say), so that it does not stay a zombie until the run's end.
class ReapedChild {
 public:
  void Watch(pid_t pid);
  // Takes the pid back from the watch, with SIGCHLD held off meanwhile:
  // from then on only the caller reaps it, so that until its waitpid the pid
  // stays the child's (at worst a zombie) and a kill cannot reach a process
  // that reused it. True where the watch reaped it already.
  [[nodiscard]] bool Unwatch();
};

// Ends a child that is to end by itself: it gets patienceMs for endFd to
// become readable or hung up (its own end), then it is killed; then reaped.
void EndChild(pid_t pid, int endFd, int patienceMs);
// Waits for a child to end, and reaps it.
void WaitForChild(pid_t pid);

}  // namespace cliptee
