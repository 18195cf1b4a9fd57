// One display's clipboard protocol (X11 or Wayland), as the display clipboard drives it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cliptee {

// How far a connection got.
enum class Connected : std::uint8_t {
  Yes,
  VariableUnset,  // the display's variable is unset or empty
  NothingThere,   // nothing answers where it leads
  NoAnswer,       // something took the connection but did not answer in time
  NoDataControl,  // Wayland: no data-control manager of any protocol
  NoSeat,         // Wayland: data-control, but no seat for it
};

// While the clipboard is ours a paste lasts as long as its reader: a reader
// that pauses (wl-paste | less) blocks nobody and loses nothing. Once the
// process must end (another client copied, the display went away, a manager
// took the text) the pastes under way are finished first; one that then
// takes nothing for this long is given up, so that the process does end.
inline constexpr auto kEndGrace = std::chrono::minutes(5);

// Used by one process at a time: a connection made by the program is handed
// to the background process it forks, and the program then drops its copy.
class DisplayProtocol {
 public:
  virtual ~DisplayProtocol() = default;

  // A new connection of the same kind, not connected yet.
  [[nodiscard]] virtual std::unique_ptr<DisplayProtocol> NewUnconnected() const = 0;
  // Connects and makes the first round trip, both within kConnectPatience.
  [[nodiscard]] virtual Connected Connect() = 0;
  // Why a connection could not be had, as a phrase of the message table
  // ("DISPLAY is not set"); null for Connected::Yes.
  virtual const char* WhyNot(Connected connected) const = 0;
  // The line for a display that gave the clipboard to nobody of ours.
  virtual const char* NotOwnerLine() const = 0;

  // Every descriptor this protocol holds (the connection, the readers of
  // pastes under way), each to be kept open across a fork.
  virtual std::vector<int> Descriptors() const = 0;
  // Lets go of this process's copy of the connection without a word to the
  // display and without touching the socket the other process goes on with.
  virtual void DropCopy() = 0;

  // Owns the clipboard with nothing on offer: an empty text, each type
  // offered giving zero bytes. Returns once the display has it; a copy by
  // another client right after it is no failure.
  [[nodiscard]] virtual bool OwnEmpty() = 0;
  // Places text[0..size) on the clipboard, as OwnEmpty does.
  [[nodiscard]] virtual bool Place(const char* text, std::size_t size) = 0;
  // While owned with nothing: answers the pastes asked for meanwhile (each
  // an empty text) without waiting, so that the process can go on reading
  // between two calls.
  virtual void AnswerRequests() = 0;
  // Serves pastes until the display goes away, and further: with endFd < 0
  // until the clipboard goes to another client (the pastes under way are
  // finished first where the protocol allows); with endFd >= 0 until endFd is
  // readable or hung up, whoever owns the clipboard meanwhile.
  virtual void Serve(int endFd) = 0;
};

}  // namespace cliptee
