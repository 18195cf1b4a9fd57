// A time limit on connecting to a display and on its first answer.
#pragma once

#include <signal.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace cliptee {

// How long a display may take to accept a connection and answer its first
// round trip. A live display answers within milliseconds, one behind a slow
// ssh -X forward or on a loaded machine within a second or so; one that
// takes longer is stopped (SIGSTOP), grabbed by another client, or a
// forward whose far end never answers. Short enough that
// x=$(echo hi | cliptee) in a script does not look hung, long enough that a
// slow display is not taken for a dead one. The phrases that report it name
// the same number of seconds.
inline constexpr auto kConnectPatience = std::chrono::seconds(5);

// From its making to its end: once kConnectPatience has passed, every
// socket this process made since (a display's connection, a name lookup's)
// is shut down, and again every tenth of a second after, so that a library
// call blocked on one comes back failed, however it retries. A descriptor
// that was open before is never touched: it may be shared with other
// processes. A connect(2) blocked meanwhile comes back with EINTR: the
// timer's handler restarts no call. The signal disposition, the timer and
// the signal mask are as they were once it ends. One at a time.
class ConnectDeadline {
 public:
  ConnectDeadline();
  ~ConnectDeadline();
  ConnectDeadline(const ConnectDeadline&) = delete;
  ConnectDeadline& operator=(const ConnectDeadline&) = delete;

  // Whether the time ran out: the connection may then be cut at any point,
  // and counts as one that did not answer.
  [[nodiscard]] bool Expired() const;

 private:
  std::vector<std::uint64_t> before_;  // a bit for each descriptor open at the start
  struct sigaction previousAction_ {};
  itimerval previousTimer_{};
  sigset_t previousMask_{};
};

}  // namespace cliptee
