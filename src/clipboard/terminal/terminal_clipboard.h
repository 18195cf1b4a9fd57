// The terminal's own clipboard: OSC 52 written to the controlling terminal, or tmux's buffer.
#pragma once

#include <cstddef>
#include <memory>

#include "clipboard/clipboard_platform.h"
#include "posix/unique_fd.h"

namespace cliptee {

// A terminal has no hold: its clipboard keeps what it had until the text is
// sent, after the last input, and no process of cliptee's stays. Inside tmux
// (this terminal is one of the server's that TMUX names) the text goes
// through `tmux load-buffer -w -` (tmux's default configuration ignores a
// program's own OSC 52); inside GNU screen (STY set, and TERM as screen sets
// it) the sequence goes in wrapped pieces; elsewhere, and where tmux fails,
// it goes plain. Nothing is sent that the path is known to drop.
class TerminalClipboard final : public ClipboardPlatform {
 public:
  // The controlling terminal, opened for writing; null where there is none,
  // and why then says so ("no terminal (/dev/tty: ...)"). report writes one
  // line on standard error: why the clipboard was not taken.
  static std::unique_ptr<TerminalClipboard> Reach(void (*report)(const char* line), char* why,
                                                  std::size_t size);

  TerminalClipboard(UniqueFd tty, void (*report)(const char* line))
      : tty_(std::move(tty)), report_(report) {}

  // Reads the size limit the user set (CLIPTEE_OSC52_MAX); refused when it
  // is no number of bytes. One past what a size holds sets none.
  bool Take() override;
  const char* Place(const char* text, std::size_t n) override;

 private:
  const char* Send(const char* sequence, std::size_t size);

  UniqueFd tty_;
  void (*report_)(const char* line);
  std::size_t limit_ = 0;  // 0: none set
  char line_[200] = "";
};

}  // namespace cliptee
