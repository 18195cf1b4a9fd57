// The hold and the serving of a display's clipboard: here, in the holder, then in the server.
#include "clipboard/linux/display_clipboard.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "clipboard/linux/stop_signals.h"
#include "common/failure.h"
#include "common/message_table.h"
#include "posix/large_blocks.h"

namespace cliptee {
namespace {

// A holder that has not ended this long after it was let go is stuck in the
// display's hands: it is killed, so that it cannot keep the run waiting.
constexpr int kHolderPatienceMs = 2000;

// What a background process says of its start.
enum class Started : int {
  Owner,     // owns the clipboard
  NoDisplay, // could not connect: connected says how far it got
  NotOwner,  // connected, but the display did not make it the owner
  NoSetUp,   // could not set itself up: error says why
};

// Its report, in one write: all of it int-sized. It only carries the news
// between the processes: where it says the process did not start, it
// becomes the Failure the run throws (StartFailed), as any other failure of
// the clipboard.
struct StartReport {
  Started started;
  int connected;  // a Connected
  int error;
};

int SetUpFailed(StartReport& report, int statusFd) {
  report.started = Started::NoSetUp;
  report.error = errno;
  SendReport(statusFd, report);
  return 1;
}

// A new connection of the display's kind, connected, and the report of how
// far it got.
std::unique_ptr<DisplayProtocol> Connect(const DisplayProtocol& kind, StartReport& report) {
  std::unique_ptr<DisplayProtocol> protocol = kind.NewUnconnected();
  Connected connected = protocol->Connect();
  report.connected = static_cast<int>(connected);
  if (connected == Connected::Yes) return protocol;
  report.started = Started::NoDisplay;
  return nullptr;
}

// handed, when set, is the connection on which the run holds the clipboard
// with nothing on offer: the holder goes on with it, with the pastes it has
// queued, and frees it when it ends (by then the run has let go of its
// copy, so that the shutdown inside reaches no other process). Without it
// the holder connects and takes the clipboard by itself. The holder lives
// only as long as the run: a run that ends however (Ctrl-C while the
// display does not answer, say) takes it along at once, so that a display
// that answers late never hands the clipboard to a holder nobody waits for.
int RunHolder(const DisplayProtocol& kind, std::unique_ptr<DisplayProtocol>& handed,
              pid_t caller, int statusFd, int endFd) {
  StartReport report{Started::NoDisplay, static_cast<int>(Connected::VariableUnset), 0};
  if (!DieWithParent(caller)) {
    if (errno == ESRCH) return 1;
    return SetUpFailed(report, statusFd);
  }
  std::vector<int> keep = {statusFd, endFd};
  if (handed != nullptr)
    for (int fd : handed->Descriptors()) keep.push_back(fd);
  if (!Detach(keep)) return SetUpFailed(report, statusFd);
  std::unique_ptr<DisplayProtocol> protocol = std::move(handed);
  if (protocol != nullptr) {
    report.connected = static_cast<int>(Connected::Yes);
    report.started = Started::Owner;
  } else {
    protocol = Connect(kind, report);
    if (protocol != nullptr) report.started = protocol->OwnEmpty() ? Started::Owner : Started::NotOwner;
  }
  SendReport(statusFd, report);
  if (report.started != Started::Owner) return 1;
  // The status pipe stays open: its end tells the run that the holder ended.
  protocol->Serve(endFd);
  return 0;
}

// The server of a clipboard that the run could not take itself: it
// connects, takes the clipboard with the text and says so.
int RunServer(const DisplayProtocol& kind, const char* text, std::size_t n, int statusFd) {
  StartReport report{Started::NoDisplay, static_cast<int>(Connected::VariableUnset), 0};
  if (!Detach({statusFd})) return SetUpFailed(report, statusFd);
  std::unique_ptr<DisplayProtocol> protocol = Connect(kind, report);
  if (protocol != nullptr) report.started = protocol->Place(text, n) ? Started::Owner : Started::NotOwner;
  SendReport(statusFd, report);
  if (report.started != Started::Owner) return 1;
  close(statusFd);
  protocol->Serve(-1);
  return 0;
}

// The server of a clipboard that the run has just taken with the text, on
// the connection it hands over: it only serves. Nobody waits to hear from
// it, so it serves even where it cannot leave its working directory. Its
// descriptors include the readers of pastes asked for while the run took
// the clipboard.
int RunOwnedServer(std::unique_ptr<DisplayProtocol> owned) {
  (void)Detach(owned->Descriptors());
  owned->Serve(-1);
  return 0;
}

[[noreturn]] void CannotStart(const char* what, int error, const char* message = nullptr) {
  throw Failure::ClipboardFormatted(message, kCannotStart, what, std::strerror(error));
}

// Why a background process did not take the clipboard.
[[noreturn]] void StartFailed(const DisplayProtocol& kind, const StartReport& report,
                              const char* message = nullptr) {
  switch (report.started) {
    case Started::NoSetUp:
      CannotStart(kSetUp, report.error, message);
    case Started::NotOwner:
      throw Failure::Clipboard(message, kind.NotOwnerLine());
    case Started::NoDisplay: {
      // The display answered the run a moment before; now it does not.
      const char* why = kind.WhyNot(static_cast<Connected>(report.connected));
      throw Failure::ClipboardFormatted(message, kNoClipboard,
                                        why != nullptr ? why : kDisplayWentAway);
    }
    case Started::Owner:
      break;
  }
  throw Failure::Clipboard(message, kServerEnded);
}

}  // namespace

DisplayClipboard::DisplayClipboard(std::unique_ptr<DisplayProtocol> connection)
    : kind_(connection->NewUnconnected()), connection_(std::move(connection)) {}

DisplayClipboard::~DisplayClipboard() = default;

// Under a descriptor limit that leaves descriptors for the holder's pipes but not
// for them and the connection, the connection is let go: the holder then
// connects by itself, and so does the server.
void DisplayClipboard::MakePipe(UniqueFd& read, UniqueFd& write) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (errno != EMFILE || connection_ == nullptr) CannotStart(kMakePipe, errno, kCannotOpenClipboard);
    connection_.reset();
    if (pipe2(fds, O_CLOEXEC) != 0) CannotStart(kMakePipe, errno, kCannotOpenClipboard);
  }
  read.Reset(fds[0]);
  write.Reset(fds[1]);
}

// A failure ends the run: the pipes made go with this object.
void DisplayClipboard::Claim() {
  MakePipe(statusRead_, statusWrite_);
  MakePipe(endRead_, endWrite_);
  if (connection_ != nullptr) {
    if (connection_->OwnEmpty()) {
      hold_ = Where::Here;
      StopSignals::Watch();
      return;
    }
    // The display dropped the connection it was chosen on: the holder tries anew.
    connection_.reset();
  }
  std::unique_ptr<DisplayProtocol> none;
  StartHolder(none);
}

void DisplayClipboard::StartHolder(std::unique_ptr<DisplayProtocol>& handed) {
  pid_t caller = getpid();
  int statusFd = statusWrite_.get();
  int endFd = endRead_.get();
  const DisplayProtocol& kind = *kind_;
  pid_t pid = StartChild([&] { return RunHolder(kind, handed, caller, statusFd, endFd); });
  int forkError = errno;
  statusWrite_.Reset();
  endRead_.Reset();
  if (pid < 0) {
    statusRead_.Reset();
    endWrite_.Reset();
    CannotStart(kFork, forkError, kCannotOpenClipboard);
  }
  holder_ = pid;
  reaped_.Watch(pid);
  StartReport report{};
  if (!ReceiveReport(statusRead_.get(), report)) {
    EndHolder();
    throw Failure::Clipboard(kCannotOpenClipboard, kServerEnded);
  }
  if (report.started == Started::Owner) {
    hold_ = Where::Holder;
    return;
  }
  EndHolder();
  StartFailed(*kind_, report, kCannotOpenClipboard);
}

void DisplayClipboard::AnswerRequests() {
  if (hold_ != Where::Here) return;
  connection_->AnswerRequests();
  CarryStop();
}

// A stop that came while the hold was here is carried out with it elsewhere.
void DisplayClipboard::CarryStop() {
  if (hold_ == Where::Here && StopSignals::Pending() != 0) BeforeBlockingCall();
}

// The holder forks with the connection, and so with the clipboard and the
// pastes queued on it: no moment without an answering owner. Once it says
// it is there, this process lets go of its copy without a word to the
// display, and connects anew for the server while it waits anyway.
void DisplayClipboard::BeforeBlockingCall() {
  if (hold_ != Where::Here) return;
  try {
    StartHolder(connection_);
    connection_->DropCopy();
    connection_ = kind_->NewUnconnected();
    if (connection_->Connect() != Connected::Yes) connection_.reset();
  } catch (const Failure&) {
    LetGoHere();
  }
  // A stop that came meanwhile is carried out now that the hold is elsewhere.
  StopSignals::Carry();
}

// Nobody is left to answer here: the display hears that this client is
// gone, and the clipboard has no owner.
void DisplayClipboard::LetGoHere() {
  connection_.reset();
  hold_ = Where::Nowhere;
}

// If the SIGCHLD watch reaped the holder before, there is nobody left to
// kill or wait for.
void DisplayClipboard::EndHolder() {
  if (holder_ < 0) return;
  bool reaped = reaped_.Unwatch();
  endWrite_.Reset();
  if (!reaped) EndChild(holder_, statusRead_.get(), kHolderPatienceMs);
  statusRead_.Reset();
  holder_ = -1;
}

void DisplayClipboard::Place(const char* text, std::size_t n) {
  // A stop may have come after the last read.
  CarryStop();
  StopSignals::Unwatch();
  // On the connection it holds the clipboard on, or made while it waited,
  // this process takes the clipboard with the text itself, and the server
  // it forks finds it taken: nothing stands between the clipboard holding
  // the text and the run's return but the fork.
  if (connection_ != nullptr && connection_->Place(text, n)) {
    HandOver(text, n);
    return;
  }
  // The display dropped that connection meanwhile, or none could be made.
  connection_.reset();
  if (hold_ == Where::Here) hold_ = Where::Nowhere;
  ServeOnItsOwn(text, n);
}

// The server connects by itself, takes the clipboard with the text, and
// says so.
void DisplayClipboard::ServeOnItsOwn(const char* text, std::size_t n) {
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) {
    int error = errno;
    EndHolder();
    CannotStart(kMakePipe, error);
  }
  UniqueFd statusRead(status[0]), statusWrite(status[1]);
  InheritOnFork(text, n);
  const DisplayProtocol& kind = *kind_;
  pid_t pid = StartChild([&] { return RunServer(kind, text, n, status[1]); });
  int forkError = errno;
  statusWrite.Reset();
  StartReport report{};
  bool told = pid >= 0 && ReceiveReport(statusRead.get(), report);
  statusRead.Reset();
  // The holder goes only now, so that the clipboard is never without an
  // owner that refuses pastes before the text is there.
  EndHolder();
  if (pid < 0) CannotStart(kFork, forkError);
  if (told && report.started == Started::Owner) return;
  WaitForChild(pid);
  // A display that went away is the server ending early; one that kept it
  // waiting is said as it is.
  bool silent = report.started == Started::NoDisplay &&
                static_cast<Connected>(report.connected) == Connected::NoAnswer;
  if (told && (report.started == Started::NoSetUp || report.started == Started::NotOwner ||
               silent))
    StartFailed(*kind_, report);
  throw Failure::Clipboard(nullptr, kServerEnded);
}

void DisplayClipboard::HandOver(const char* text, std::size_t n) {
  InheritOnFork(text, n);
  // Moved in the child only: the child owns the connection there, and this
  // process keeps its copy until it drops it below.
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
  connection_->DropCopy();
  connection_.reset();
  hold_ = Where::Nowhere;
  EndHolder();
  if (pid < 0) CannotStart(kFork, forkError);
}

}  // namespace cliptee
