// The background processes that own a Linux clipboard for cliptee and after it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "clipboard/linux/selection_protocol.h"
#include "posix/unique_fd.h"

namespace cliptee {

// The clipboard is held, with nothing on offer, from the start of the run
// until the text is placed, so that every paste gets nothing while cliptee
// reads; then a server serves the text. Held:
// - here, on the connection the clipboard was chosen on, for as long as no
//   read and no write of cliptee's would wait: its pastes are attended to
//   between reads;
// - by the holder, a background process, from the first read or write
//   that would wait on: it takes that connection over at its fork, and
//   cliptee connects anew for the server; where the descriptors allowed no
//   connection besides the holder's pipes, the holder connects by itself
//   from the start.
// The server is forked once the text is complete: it inherits the text's
// pages (nothing is copied) and the connection on which cliptee took the
// clipboard with the text, and serves pastes until another client copies or
// the display goes away. Where that connection was lost it connects, takes
// the clipboard and tells cliptee so by itself. Each background process is
// detached: its own session, working directory /, standard streams on
// /dev/null, no other descriptor of cliptee's.
class ClipboardOwner {
 public:
  ClipboardOwner(const ProtocolKind& kind, std::unique_ptr<SelectionProtocol> connection);
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  // Returns once the clipboard is held with nothing on offer; false when it
  // could not be, and reason() then says why in one line.
  [[nodiscard]] bool Hold();
  const char* reason() const { return reason_; }

  // Whether this process holds the clipboard itself: it must not wait
  // without calling BeforeWait first.
  bool HeldHere() const { return hold_ == Where::Here; }
  // Between reads that do not wait: the pastes asked for meanwhile are
  // answered; a stop that came meanwhile moves the hold to the holder and
  // then stops the process.
  void Attend();
  // Before this process waits: the holder takes the hold over. Where it
  // cannot be started the hold is let go (pastes then find no owner, rather
  // than one that does not answer), and the text finds its own way later.
  void BeforeWait();

  // Puts text[0..n) on the clipboard, hands it to a new server and lets the
  // hold go. Returns once the clipboard holds the text and the server is
  // there to serve it: nullptr, or else one line naming what failed.
  [[nodiscard]] const char* Publish(const char* text, std::size_t n);

 private:
  enum class Where : std::uint8_t { Nowhere, Here, Holder };

  bool MakePipe(UniqueFd& read, UniqueFd& write);
  bool MakePipes();
  // handed: the connection the holder goes on with, or null for one of its own.
  [[nodiscard]] bool StartHolder(std::unique_ptr<SelectionProtocol>& handed);
  void EndHolder();
  void LetGoHere();
  void CarryStop();
  const char* HandOver(const char* text, std::size_t n);

  const ProtocolKind& kind_;
  Where hold_ = Where::Nowhere;
  pid_t holder_ = -1;
  // Made before the clipboard is held, so that a limit on descriptors fails
  // the run before it touches the clipboard, whenever the holder comes.
  UniqueFd statusRead_, statusWrite_;  // the holder's report, then its end
  UniqueFd endRead_, endWrite_;        // endWrite_ closed: the holder ends
  std::unique_ptr<SelectionProtocol> connection_;  // the hold here, later the server's
  char reason_[200] = "";
};

}  // namespace cliptee
