// Starting, detaching, hearing from and reaping the clipboard's background processes.
#include "clipboard/linux/clipboard_owner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "clipboard/linux/selection_protocol.h"
#include "posix/posix_io.h"

namespace cliptee {
namespace {

constexpr const char* kServerEnded = "cliptee: the clipboard server ended before taking the text";

// A holder that has not ended this long after it was let go is stuck in the
// display's hands: it is killed, so that it cannot keep cliptee waiting.
constexpr int kHolderPatienceMs = 2000;

enum class Outcome {
  Owner,       // owns the clipboard
  NoDisplay,   // could not connect: reach says how far it got
  NotOwner,    // connected, but the display did not make it the owner
  NoSetUp,     // could not set itself up: error says why
};

// What a background process tells cliptee, in one write: all of it int-sized,
// so that no byte of it is padding left unset.
struct Report {
  Outcome outcome;
  Reach reach;
  int error;
};

void CloseFrom(int first, int last) {
  if (first > last) return;
  if (close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
  long limit = std::min<long>(last, sysconf(_SC_OPEN_MAX) - 1);
  for (long fd = first; fd <= limit; ++fd) close(static_cast<int>(fd));
}

// After this the process holds nothing its parent's caller could wait for:
// no terminal, no standard stream, no working directory, no descriptor but
// those kept (-1 keeps nothing), each where it was. Nothing is moved or
// duplicated, so that it needs no descriptor beyond those the caller had.
// The working directory goes first, the descriptors last: once a server has
// closed its copy of the holder's end pipe the holder can end, and cliptee,
// which waits for that, with it. By then the caller's streams are closed;
// /dev/null takes their places right after. Runs in a forked child of a
// single-threaded process, so it may allocate.
bool Detach(std::vector<int> keep) {
  setsid();
  for (int number : {SIGINT, SIGHUP, SIGPIPE, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU})
    signal(number, SIG_IGN);
  signal(SIGCHLD, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  bool moved = chdir("/") == 0;
  int error = errno;

  keep.erase(std::remove(keep.begin(), keep.end(), -1), keep.end());
  std::sort(keep.begin(), keep.end());
  int next = 0;
  for (int fd : keep) {
    CloseFrom(next, fd - 1);
    next = fd + 1;
  }
  CloseFrom(next, ~0U >> 1);
  // The standard streams not kept are closed now: /dev/null takes the lowest.
  int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3 && null >= 0; ++fd)
    if (fd != null && !std::binary_search(keep.begin(), keep.end(), fd)) dup2(null, fd);
  if (null > 2) close(null);
  errno = error;
  return moved;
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

int SetUpFailed(Report& report, int statusFd) {
  report.outcome = Outcome::NoSetUp;
  report.error = errno;
  Send(statusFd, report);
  return 1;
}

// inherited is cliptee's own connection, kept for the server: the holder
// lets go of its copy without a word to the display (cliptee goes on with
// it), and of the memory it came with.
int RunHolder(const ProtocolKind& kind, SelectionProtocol* inherited, pid_t caller, int statusFd,
              int endFd) {
  Report report{Outcome::NoDisplay, Reach::NotSet, 0};
  if (inherited != nullptr) inherited->Forsake();
  // The holder lives only as long as cliptee: a cliptee that ends however
  // (Ctrl-C while the display does not answer, say) takes it along at once,
  // so that a display that answers late never hands the clipboard to a
  // holder nobody waits for. Its leaving would empty the clipboard.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return SetUpFailed(report, statusFd);
  if (getppid() != caller) return 1;
  if (!Detach({statusFd, endFd})) return SetUpFailed(report, statusFd);
  std::unique_ptr<SelectionProtocol> protocol = kind.make();
  report.reach = protocol->Connect();
  if (report.reach != Reach::Reached) {
    Send(statusFd, report);
    return 1;
  }
  report.outcome = protocol->Own(nullptr, 0) ? Outcome::Owner : Outcome::NotOwner;
  Send(statusFd, report);
  if (report.outcome != Outcome::Owner) return 1;
  // The status pipe stays open: its end tells cliptee that the holder ended.
  protocol->Serve(endFd);
  return 0;
}

// The server of a clipboard that cliptee could not take itself: it connects,
// takes the clipboard with the text and says so.
int RunServer(const ProtocolKind& kind, const char* text, std::size_t n, int statusFd) {
  Report report{Outcome::NoDisplay, Reach::NotSet, 0};
  if (!Detach({statusFd})) return SetUpFailed(report, statusFd);
  std::unique_ptr<SelectionProtocol> protocol = kind.make();
  report.reach = protocol->Connect();
  if (report.reach != Reach::Reached) {
    Send(statusFd, report);
    return 1;
  }
  if (!protocol->Own(text, n)) {
    report.outcome = Outcome::NotOwner;
    Send(statusFd, report);
    return 1;
  }
  report.outcome = Outcome::Owner;
  Send(statusFd, report);
  close(statusFd);
  protocol->Serve(-1);
  return 0;
}

// The server of a clipboard that cliptee has just taken with the text, on
// the connection it hands over: it only serves. Nobody waits to hear from
// it, so a working directory it cannot leave keeps it from nothing.
// Its descriptors include the readers of pastes asked for while cliptee
// took the clipboard.
int RunOwnedServer(std::unique_ptr<SelectionProtocol> owned) {
  Detach(owned->Descriptors());
  owned->Serve(-1);
  return 0;
}

void CannotStart(char* line, std::size_t size, const char* what, int error) {
  std::snprintf(line, size, "cliptee: cannot %s the clipboard's background process: %s", what,
                std::strerror(error));
}

// One line on why a background process did not take the clipboard.
void Explain(const ProtocolKind& kind, const Report& report, char* line, std::size_t size) {
  switch (report.outcome) {
    case Outcome::NoSetUp:
      CannotStart(line, size, "set up", report.error);
      return;
    case Outcome::NotOwner:
      std::snprintf(line, size, "%s", kind.notOwner);
      return;
    case Outcome::NoDisplay: {
      // The display answered cliptee a moment before; now it does not.
      const char* why = kind.unreached(report.reach);
      std::snprintf(line, size, "cliptee: no clipboard: %s",
                    why != nullptr ? why : "the display went away");
      return;
    }
    case Outcome::Owner:
      std::snprintf(line, size, "%s", kServerEnded);
      return;
  }
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The holder can end while cliptee reads (its display went away): it is
// reaped at once, so that it does not stay a zombie until the run's end.
// Only the holder is waited for here; the server is waited for by Publish.
volatile sig_atomic_t runningHolder = 0;

void ReapHolder(int) {
  int saved = errno;
  pid_t pid = runningHolder;
  if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) runningHolder = 0;
  errno = saved;
}

void WatchHolder(pid_t pid) {
  struct sigaction action {};
  action.sa_handler = ReapHolder;
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&action.sa_mask);
  runningHolder = pid;
  sigaction(SIGCHLD, &action, nullptr);
}

}  // namespace

ClipboardOwner::ClipboardOwner(const ProtocolKind& kind,
                               std::unique_ptr<SelectionProtocol> connection)
    : kind_(kind), spare_(std::move(connection)) {}

ClipboardOwner::~ClipboardOwner() {
  CloseFd(holderEnd_);
  CloseFd(holderStatus_);
}

// Under a descriptor limit that leaves room for the holder's pipes but not
// for them and the connection kept for the server, the connection is let
// go: the server then connects by itself.
bool ClipboardOwner::MakePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) == 0) return true;
  if (errno != EMFILE || spare_ == nullptr) return false;
  spare_.reset();
  return pipe2(fds, O_CLOEXEC) == 0;
}

bool ClipboardOwner::StartHolder() {
  int status[2];
  int end[2];
  if (!MakePipe(status)) {
    CannotStart(reason_, sizeof reason_, "make a pipe for", errno);
    return false;
  }
  if (!MakePipe(end)) {
    CannotStart(reason_, sizeof reason_, "make a pipe for", errno);
    close(status[0]);
    close(status[1]);
    return false;
  }
  pid_t caller = getpid();
  pid_t pid = StartChild([&] { return RunHolder(kind_, spare_.get(), caller, status[1], end[0]); });
  int forkError = errno;
  close(status[1]);
  close(end[0]);
  holderStatus_ = status[0];
  holderEnd_ = end[1];
  if (pid < 0) {
    CloseFd(holderStatus_);
    CloseFd(holderEnd_);
    CannotStart(reason_, sizeof reason_, "fork", forkError);
    return false;
  }
  holder_ = pid;
  WatchHolder(pid);
  Report report{};
  if (!Receive(holderStatus_, report)) {
    spare_.reset();
    EndHolder();
    std::snprintf(reason_, sizeof reason_, "%s", kServerEnded);
    return false;
  }
  if (report.outcome == Outcome::Owner) return true;
  spare_.reset();
  EndHolder();
  Explain(kind_, report, reason_, sizeof reason_);
  return false;
}

// The pid is taken back from the SIGCHLD watch first, with SIGCHLD held
// off: from then on only this function reaps the holder, so that until its
// waitpid the pid stays the holder's (at worst a zombie) and the kill cannot
// reach a process that reused it. If the watch reaped it before, there is
// nobody left to kill or wait for.
void ClipboardOwner::EndHolder() {
  if (holder_ < 0) return;
  sigset_t child;
  sigset_t previous;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child, &previous);
  bool reaped = runningHolder != holder_;
  runningHolder = 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  CloseFd(holderEnd_);
  if (reaped) {
    CloseFd(holderStatus_);
    holder_ = -1;
    return;
  }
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
  // On the connection made at the start cliptee takes the clipboard itself,
  // and the server it forks finds it taken: nothing stands between the
  // clipboard holding the text and cliptee's return but the fork.
  if (spare_ != nullptr && spare_->Own(text, n)) return HandOver(text, n);
  // The display dropped that connection meanwhile, or none could be made:
  // the server connects by itself.
  spare_.reset();
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) {
    CannotStart(reason_, sizeof reason_, "make a pipe for", errno);
    EndHolder();
    return reason_;
  }
  InheritOnFork(text, n);
  pid_t pid = StartChild([&] { return RunServer(kind_, text, n, status[1]); });
  int forkError = errno;
  close(status[1]);
  Report report{};
  bool told = pid >= 0 && Receive(status[0], report);
  close(status[0]);
  // The holder goes only now, so that the clipboard is never without an
  // owner that refuses pastes before the text is there.
  EndHolder();
  if (pid < 0) {
    CannotStart(reason_, sizeof reason_, "fork", forkError);
    return reason_;
  }
  if (told && report.outcome == Outcome::Owner) return nullptr;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (told && (report.outcome == Outcome::NoSetUp || report.outcome == Outcome::NotOwner)) {
    Explain(kind_, report, reason_, sizeof reason_);
    return reason_;
  }
  return kServerEnded;
}

const char* ClipboardOwner::HandOver(const char* text, std::size_t n) {
  InheritOnFork(text, n);
  // Moved in the child only: the child owns the connection there, and this
  // process keeps its copy until it forsakes it below.
  pid_t pid = StartChild([&] { return RunOwnedServer(std::move(spare_)); });
  int forkError = errno;
  // The holder is let go only once the server is forked, so that a limit
  // on processes fails the run the same way however soon the holder ends;
  // it ends while this process gives up its copy of the connection. It ends
  // only once the server has detached, too: until then the server holds a
  // copy of the end pipe.
  CloseFd(holderEnd_);
  // The server goes on with the connection. Without a server this closes
  // the connection's last copy, and the display empties the clipboard.
  spare_->Forsake();
  spare_.reset();
  EndHolder();
  if (pid < 0) {
    CannotStart(reason_, sizeof reason_, "fork", forkError);
    return reason_;
  }
  return nullptr;
}

}  // namespace cliptee
