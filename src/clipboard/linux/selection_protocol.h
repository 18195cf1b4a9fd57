// One Linux clipboard protocol (X11 or Wayland) as the background owner drives it.
#pragma once

#include <chrono>
#include <cstddef>

namespace cliptee {

// How far a connection got; the owner turns a failure into one line.
enum class Reach : char {
  Reached = 'r',
  NotSet = 's',         // the display variable is unset or empty
  Unreachable = 'u',    // nothing answers there
  NoDataControl = 'c',  // Wayland: no data-control manager or no seat
};

// A paste that takes nothing for this long is given up, so that it cannot
// keep the others (or the process) waiting.
inline constexpr auto kStallLimit = std::chrono::seconds(4);

// Lives in one background process only; connections are never shared
// across a fork.
class SelectionProtocol {
 public:
  virtual ~SelectionProtocol() = default;

  virtual Reach Connect() = 0;
  // Makes this client the clipboard's owner: with text[0..size) on offer,
  // or, with text null, with nothing (the clipboard is then empty and every
  // paste is refused). Returns once the display has it.
  virtual bool Own(const char* text, std::size_t size) = 0;
  // Serves pastes until the display goes away, and further: with endFd < 0
  // until the clipboard goes to another client (the pastes under way are
  // finished first where the protocol allows); with endFd >= 0 until endFd is
  // readable or hung up, whoever owns the clipboard meanwhile.
  virtual void Serve(int endFd) = 0;
};

}  // namespace cliptee
