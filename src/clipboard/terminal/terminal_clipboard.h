// The terminal's own clipboard: OSC 52 written to the controlling terminal, or tmux's buffer.
#pragma once

#include <cstddef>
#include <memory>

#include "clipboard/clipboard_backend.h"
#include "posix/unique_fd.h"

namespace cliptee {

// A terminal has no hold: its clipboard keeps what it had until the text is
// sent, after the last input, and no process of cliptee's stays. Inside tmux
// (this terminal is one of the server's that TMUX names) the text goes
// through `tmux load-buffer -w -` (tmux's default configuration ignores a
// program's own OSC 52); inside GNU screen (STY set, and TERM as screen sets
// it) the sequence goes in wrapped pieces; elsewhere, and where tmux fails,
// it goes plain. Nothing is sent that the path is known to drop: tmux's
// limit, the user's (CLIPTEE_OSC52_MAX), or else the limit of the xterm that
// XTERM_VERSION names, which all three paths end in.
class TerminalClipboard final : public ClipboardBackend {
 public:
  // The controlling terminal, opened for writing; null where there is none,
  // and why then says so ("no terminal (/dev/tty: ...)").
  static std::unique_ptr<TerminalClipboard> Open(char* why, std::size_t size);

  explicit TerminalClipboard(UniqueFd tty) : tty_(std::move(tty)) {}

  // Reads the size limit the user set (CLIPTEE_OSC52_MAX); refused when it
  // is no number of bytes. One past what a size holds sets none.
  void Claim() override;
  void Place(const char* text, std::size_t n) override;

 private:
  void Send(const char* sequence, std::size_t size);

  UniqueFd tty_;
  std::size_t limit_ = 0;  // 0: none set
};

}  // namespace cliptee
