// A display's clipboard (X11 or Wayland): held while the run reads, then served by a background process.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "clipboard/clipboard_backend.h"
#include "clipboard/linux/display_protocol.h"
#include "common/hold_keeper.h"
#include "posix/child_process.h"
#include "posix/unique_fd.h"

namespace cliptee {

// Neither protocol has a clipboard lock. The clipboard is held, with an
// empty text on offer, from Claim until the text is placed, so that every
// paste gets nothing while the run reads; then a server serves the text.
// Held:
// - here, on the connection the clipboard was chosen on, for as long as no
//   read and no write of the run would wait: its pastes are answered
//   between reads (AnswerRequests);
// - by the holder, a background process, from the first read or write that
//   would wait on (BeforeBlockingCall): it takes that connection over at its
//   fork, and this process connects anew for the server; where the
//   descriptors allowed no connection beside the holder's pipes, the holder
//   connects by itself from the start.
// The server is forked once the text is complete (Place): it inherits the
// text's pages (nothing is copied) and the connection on which this process
// took the clipboard with the text, and serves pastes until another client
// copies or the display goes away. Where that connection was lost it
// connects, takes the clipboard and says so by itself. Each background
// process is detached (posix/child_process.h).
class DisplayClipboard final : public ClipboardBackend, public HoldKeeper {
 public:
  explicit DisplayClipboard(std::unique_ptr<DisplayProtocol> connection);
  ~DisplayClipboard() override;
  DisplayClipboard(const DisplayClipboard&) = delete;
  DisplayClipboard& operator=(const DisplayClipboard&) = delete;

  // Returns once the clipboard is held with nothing on offer.
  void Claim() override;
  // Puts text[0..n) on the clipboard, hands it to a new server and lets the
  // hold go. Returns once the clipboard holds the text and the server is
  // there to serve it.
  void Place(const char* text, std::size_t n) override;
  HoldKeeper* Keeper() override { return this; }

  // A stop that came meanwhile moves the hold to the holder, then stops
  // the process.
  void AnswerRequests() override;
  // Where no holder can be started the hold is let go (pastes then find no
  // owner, rather than one that does not answer), and the text finds its
  // own way later.
  void BeforeBlockingCall() override;

 private:
  enum class Where : std::uint8_t { Nowhere, Here, Holder };

  void MakePipe(UniqueFd& read, UniqueFd& write);
  // handed: the connection the holder goes on with, or null for one of its
  // own. Throws where the holder cannot take the hold.
  void StartHolder(std::unique_ptr<DisplayProtocol>& handed);
  void EndHolder();
  void LetGoHere();
  void CarryStop();
  void ServeOnItsOwn(const char* text, std::size_t n);
  void HandOver(const char* text, std::size_t n);

  // The kind of display, for connections made later; never connected.
  std::unique_ptr<DisplayProtocol> kind_;
  Where hold_ = Where::Nowhere;
  pid_t holder_ = -1;
  ReapedChild reaped_;
  // Made before the clipboard is held, so that a limit on descriptors fails
  // the run before it touches the clipboard, whenever the holder comes.
  UniqueFd statusRead_, statusWrite_;  // the holder's report, then its end
  UniqueFd endRead_, endWrite_;        // endWrite_ closed: the holder ends
  std::unique_ptr<DisplayProtocol> connection_;  // the hold here, later the server's
};

}  // namespace cliptee
