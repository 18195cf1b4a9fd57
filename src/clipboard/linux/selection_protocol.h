// One Linux clipboard protocol (X11 or Wayland) as the background owner drives it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace cliptee {

// How far a connection got.
enum class Reach {
  Reached,
  NotSet,         // the display variable is unset or empty
  Unreachable,    // nothing answers there
  NoAnswer,       // something took the connection but did not answer in time (kConnectPatience)
  NoDataControl,  // Wayland: no data-control manager or no seat
};

// While the clipboard is ours a paste lasts as long as its reader: a reader
// that pauses (wl-paste | less) blocks nobody and loses nothing. Once the
// process must end (another client copied, the display went away, a manager
// took the text) the pastes under way are finished first; one that then
// takes nothing for this long is given up, so that the process does end.
inline constexpr auto kEndGrace = std::chrono::minutes(5);

// Used by one process at a time: a connection made by cliptee is handed to
// the server it forks, and cliptee then forsakes its copy.
class SelectionProtocol {
 public:
  virtual ~SelectionProtocol() = default;

  // Connects and makes the first round trip, both within kConnectPatience.
  [[nodiscard]] virtual Reach Connect() = 0;
  // Every descriptor this protocol holds (the connection, the readers of
  // pastes under way), each to be kept open across a fork.
  virtual std::vector<int> Descriptors() const = 0;
  // Lets go of this process's copy of the connection without a word to the
  // display and without touching the socket the other process goes on with.
  virtual void Forsake() = 0;
  // Makes this client the clipboard's owner: with text[0..size) on offer,
  // or, with text null, with nothing: an empty text, each type offered
  // giving zero bytes. Returns once the display has it; a copy by another
  // client right after it is no failure.
  [[nodiscard]] virtual bool Own(const char* text, std::size_t size) = 0;
  // While owned with nothing: answers the pastes asked for meanwhile (each
  // an empty text) without waiting, so that the owner's process can go on
  // reading between two calls.
  virtual void Attend() = 0;
  // Serves pastes until the display goes away, and further: with endFd < 0
  // until the clipboard goes to another client (the pastes under way are
  // finished first where the protocol allows); with endFd >= 0 until endFd is
  // readable or hung up, whoever owns the clipboard meanwhile.
  virtual void Serve(int endFd) = 0;
};

// What the clipboard's processes need to know of one protocol: how to make
// a connection of it, and how to say what went wrong in words.
struct ProtocolKind {
  std::unique_ptr<SelectionProtocol> (*make)();
  // Why it cannot be had, as a phrase ("DISPLAY is not set"); Reach::Reached gives null.
  const char* (*unreached)(Reach reach);
  // The line for a display that gave the clipboard to nobody of ours.
  const char* notOwner;
};

}  // namespace cliptee
