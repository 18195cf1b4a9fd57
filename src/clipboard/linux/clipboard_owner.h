// The background processes that own a Linux clipboard for cliptee and after it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

#include "clipboard/linux/selection_protocol.h"

namespace cliptee {

// Two processes, each detached (its own session, working directory /,
// standard streams on /dev/null, no other descriptor of cliptee's):
// - the holder, started first: it connects to the chosen display, owns the
//   clipboard with nothing on offer, so that every paste gets nothing while
//   cliptee reads; it ends when cliptee ends or lets it go;
// - the server, forked once the text is complete: it inherits the text's
//   pages (nothing is copied) and serves pastes until another client copies
//   or the display goes away.
// The connection the clipboard was chosen on is kept for the server: once
// the text is complete cliptee takes the clipboard with it there and forks
// the server with the clipboard taken. Only where the display dropped it
// meanwhile does the server connect, take the clipboard and tell cliptee so
// by itself.
class ClipboardOwner {
 public:
  ClipboardOwner(const ProtocolKind& kind, std::unique_ptr<SelectionProtocol> connection);
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  // Returns once the holder owns the clipboard; false when it could not,
  // and reason() then says why in one line.
  [[nodiscard]] bool StartHolder();
  const char* reason() const { return reason_; }

  // Puts text[0..n) on the clipboard, hands it to a new server and lets the
  // holder go. Returns once the clipboard holds the text and the server is
  // there to serve it: nullptr, or else one line naming what failed.
  [[nodiscard]] const char* Publish(const char* text, std::size_t n);

 private:
  bool MakePipe(int fds[2]);
  void EndHolder();
  const char* HandOver(const char* text, std::size_t n);

  const ProtocolKind& kind_;
  pid_t holder_ = -1;
  int holderEnd_ = -1;     // closed: the holder ends
  int holderStatus_ = -1;  // the holder's report, then its end
  std::unique_ptr<SelectionProtocol> spare_;  // the server's connection, or null
  char reason_[200] = "";
};

}  // namespace cliptee
