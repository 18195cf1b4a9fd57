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
#include "clipboard/linux/stop_signals.h"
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
// or throws, nothing of it comes back into the caller's frames. The child
// allocates, may throw, and goes on with xcb or libwayland: sound because
// cliptee has one thread, so that no lock of malloc's, the unwinder's or
// the libraries' can be held by a thread the fork left behind. A second
// thread would hold the children to async-signal-safe calls.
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

// handed, when set, is the connection on which cliptee holds the clipboard
// with nothing on offer: the holder goes on with it, with the pastes it has
// queued, and frees it when it ends (by then cliptee has let go of its copy,
// so that the shutdown inside reaches no other process). Without it the
// holder connects and takes the clipboard by itself.
int RunHolder(const ProtocolKind& kind, std::unique_ptr<SelectionProtocol>& handed, pid_t caller,
              int statusFd, int endFd) {
  Report report{Outcome::NoDisplay, Reach::NotSet, 0};
  // The holder lives only as long as cliptee: a cliptee that ends however
  // (Ctrl-C while the display does not answer, say) takes it along at once,
  // so that a display that answers late never hands the clipboard to a
  // holder nobody waits for. Its leaving would empty the clipboard.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return SetUpFailed(report, statusFd);
  if (getppid() != caller) return 1;
  std::vector<int> keep = {statusFd, endFd};
  if (handed != nullptr)
    for (int fd : handed->Descriptors()) keep.push_back(fd);
  if (!Detach(keep)) return SetUpFailed(report, statusFd);
  std::unique_ptr<SelectionProtocol> protocol;
  if (handed != nullptr) {
    protocol = std::move(handed);
    report.reach = Reach::Reached;
    report.outcome = Outcome::Owner;
  } else {
    protocol = kind.make();
    report.reach = protocol->Connect();
    if (report.reach != Reach::Reached) {
      Send(statusFd, report);
      return 1;
    }
    report.outcome = protocol->Own(nullptr, 0) ? Outcome::Owner : Outcome::NotOwner;
  }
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
    : kind_(kind), connection_(std::move(connection)) {}

ClipboardOwner::~ClipboardOwner() = default;

// Under a descriptor limit that leaves room for the holder's pipes but not
// for them and the connection, the connection is let go: the holder then
// connects by itself, and so does the server.
bool ClipboardOwner::MakePipe(UniqueFd& read, UniqueFd& write) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (errno != EMFILE || connection_ == nullptr) return false;
    connection_.reset();
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
  }
  read.Reset(fds[0]);
  write.Reset(fds[1]);
  return true;
}

bool ClipboardOwner::MakePipes() {
  if (MakePipe(statusRead_, statusWrite_) && MakePipe(endRead_, endWrite_)) return true;
  CannotStart(reason_, sizeof reason_, "make a pipe for", errno);
  statusRead_.Reset();
  statusWrite_.Reset();
  return false;
}

bool ClipboardOwner::Hold() {
  if (!MakePipes()) return false;
  if (connection_ != nullptr) {
    if (connection_->Own(nullptr, 0)) {
      hold_ = Where::Here;
      StopSignals::Watch();
      return true;
    }
    // The display dropped the connection it was chosen on: the holder tries anew.
    connection_.reset();
  }
  std::unique_ptr<SelectionProtocol> none;
  return StartHolder(none);
}

bool ClipboardOwner::StartHolder(std::unique_ptr<SelectionProtocol>& handed) {
  pid_t caller = getpid();
  int statusFd = statusWrite_.get();
  int endFd = endRead_.get();
  pid_t pid = StartChild([&] { return RunHolder(kind_, handed, caller, statusFd, endFd); });
  int forkError = errno;
  statusWrite_.Reset();
  endRead_.Reset();
  if (pid < 0) {
    statusRead_.Reset();
    endWrite_.Reset();
    CannotStart(reason_, sizeof reason_, "fork", forkError);
    return false;
  }
  holder_ = pid;
  WatchHolder(pid);
  Report report{};
  if (!Receive(statusRead_.get(), report)) {
    EndHolder();
    std::snprintf(reason_, sizeof reason_, "%s", kServerEnded);
    return false;
  }
  if (report.outcome == Outcome::Owner) {
    hold_ = Where::Holder;
    return true;
  }
  EndHolder();
  Explain(kind_, report, reason_, sizeof reason_);
  return false;
}

void ClipboardOwner::Attend() {
  if (hold_ != Where::Here) return;
  connection_->Attend();
  CarryStop();
}

// A stop that came while the hold was here is carried out with it elsewhere.
void ClipboardOwner::CarryStop() {
  if (hold_ == Where::Here && StopSignals::Pending() != 0) BeforeWait();
}

// The holder forks with the connection, and so with the clipboard and the
// pastes queued on it: no moment without an answering owner. Once it says
// it is there, this process lets go of its copy without a word to the
// display, and connects anew for the server while it waits anyway.
void ClipboardOwner::BeforeWait() {
  if (hold_ != Where::Here) return;
  if (StartHolder(connection_)) {
    connection_->Forsake();
    connection_ = kind_.make();
    if (connection_->Connect() != Reach::Reached) connection_.reset();
  } else {
    LetGoHere();
  }
  // A stop that came meanwhile is carried out now that the hold is elsewhere.
  StopSignals::Carry();
}

// Nobody is left to answer here: the display hears that this client is
// gone, and the clipboard has no owner.
void ClipboardOwner::LetGoHere() {
  connection_.reset();
  hold_ = Where::Nowhere;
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
  endWrite_.Reset();
  if (reaped) {
    statusRead_.Reset();
    holder_ = -1;
    return;
  }
  pollfd fd{statusRead_.get(), POLLIN, 0};
  int ready;
  do {
    ready = poll(&fd, 1, kHolderPatienceMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) kill(holder_, SIGKILL);
  statusRead_.Reset();
  while (waitpid(holder_, nullptr, 0) < 0 && errno == EINTR) {
  }
  holder_ = -1;
}

const char* ClipboardOwner::Publish(const char* text, std::size_t n) {
  // A stop may have come after the last read.
  CarryStop();
  StopSignals::Unwatch();
  // On the connection it holds the clipboard on, or made while it waited,
  // cliptee takes the clipboard with the text itself, and the server it
  // forks finds it taken: nothing stands between the clipboard holding the
  // text and cliptee's return but the fork.
  if (connection_ != nullptr && connection_->Own(text, n)) return HandOver(text, n);
  // The display dropped that connection meanwhile, or none could be made:
  // the server connects by itself.
  connection_.reset();
  if (hold_ == Where::Here) hold_ = Where::Nowhere;
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) {
    CannotStart(reason_, sizeof reason_, "make a pipe for", errno);
    EndHolder();
    return reason_;
  }
  UniqueFd statusRead(status[0]), statusWrite(status[1]);
  InheritOnFork(text, n);
  pid_t pid = StartChild([&] { return RunServer(kind_, text, n, status[1]); });
  int forkError = errno;
  statusWrite.Reset();
  Report report{};
  bool told = pid >= 0 && Receive(statusRead.get(), report);
  statusRead.Reset();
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
  // A display that went away is the server ending early; one that kept it
  // waiting is said as it is.
  bool silent = report.outcome == Outcome::NoDisplay && report.reach == Reach::NoAnswer;
  if (told && (report.outcome == Outcome::NoSetUp || report.outcome == Outcome::NotOwner ||
               silent)) {
    Explain(kind_, report, reason_, sizeof reason_);
    return reason_;
  }
  return kServerEnded;
}

const char* ClipboardOwner::HandOver(const char* text, std::size_t n) {
  InheritOnFork(text, n);
  // Moved in the child only: the child owns the connection there, and this
  // process keeps its copy until it forsakes it below.
  pid_t pid = StartChild([&] { return RunOwnedServer(std::move(connection_)); });
  int forkError = errno;
  // The holder is let go only once the server is forked, so that a limit
  // on processes fails the run the same way however soon the holder ends;
  // it ends while this process gives up its copy of the connection. It ends
  // only once the server has detached, too: until then the server holds a
  // copy of the end pipe.
  endWrite_.Reset();
  // The server goes on with the connection. Without a server this closes
  // the connection's last copy, and the display empties the clipboard.
  connection_->Forsake();
  connection_.reset();
  hold_ = Where::Nowhere;
  EndHolder();
  if (pid < 0) {
    CannotStart(reason_, sizeof reason_, "fork", forkError);
    return reason_;
  }
  return nullptr;
}

}  // namespace cliptee
