// Sending the text to the terminal: tmux's buffer, screen's wrapped pieces or one plain OSC 52.
#include "clipboard/terminal/terminal_clipboard.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "clipboard/terminal/osc52.h"
#include "clipboard/terminal/tmux_client.h"
#include "clipboard/terminal/xterm_limit.h"
#include "common/failure.h"
#include "common/message_table.h"
#include "posix/posix_io.h"

namespace cliptee {
namespace {

// tmux takes a program's own escape sequence whose body, between ESC ] and
// the closing ESC \, is under this; a longer one it drops without a word.
constexpr std::size_t kTmuxSequenceLimit = 1 << 20;
constexpr std::size_t kFraming = 4;
constexpr const char* kLimitVariable = "CLIPTEE_OSC52_MAX";

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

struct FreeBlock {
  void operator()(char* block) const { std::free(block); }
};

// TERM as GNU screen sets it in its windows: screen, or screen.NAME or
// screen-NAME after the outer terminal or the user's choice; screen 5 sets
// screen5 (its major version after the name).
bool ScreenTerm() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || std::strncmp(term, "screen", 6) != 0) return false;
  const char* rest = term + 6;
  rest += std::strspn(rest, "0123456789");
  return *rest == '\0' || *rest == '.' || *rest == '-';
}

}  // namespace

std::unique_ptr<TerminalClipboard> TerminalClipboard::Open(char* why, std::size_t size) {
  UniqueFd tty(open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!tty) {
    std::snprintf(why, size, kNoTerminal, std::strerror(errno));
    return nullptr;
  }
  return std::make_unique<TerminalClipboard>(std::move(tty));
}

// Digits alone; a number past what a size can hold is past any sequence
// too, and so sets no limit.
void TerminalClipboard::Claim() {
  const char* value = std::getenv(kLimitVariable);
  if (value == nullptr || value[0] == '\0') return;
  bool digits = std::strspn(value, "0123456789") == std::strlen(value);
  char* end = nullptr;
  errno = 0;
  unsigned long long limit = std::strtoull(value, &end, 10);
  if (digits && errno == ERANGE) return;
  if (digits && errno == 0 && limit > 0) {
    if (limit <= SIZE_MAX) limit_ = static_cast<std::size_t>(limit);
    return;
  }
  throw Failure::ClipboardFormatted(kCannotOpenClipboard, kBadOsc52Limit, kLimitVariable, value);
}

// TMUX and STY are inherited by all that a multiplexer's windows start, an
// xterm opened from one too: each counts only where this terminal is the
// multiplexer's. tmux says which terminals are its; where it cannot be asked
// (a server gone, or no answer) it is taken to be there, as it may drop what
// would pass a plain terminal. screen is known by the TERM it sets.
void TerminalClipboard::Place(const char* text, std::size_t n) {
  bool inTmux = Set("TMUX") && AskTmuxAbout(tty_.get()) != TmuxTerminal::NotInTmux;
  Osc52Framing framing =
      !inTmux && Set("STY") && ScreenTerm() ? Osc52Framing::Screen : Osc52Framing::Plain;
  std::size_t size = Osc52Size(framing, n);
  if (limit_ != 0 && size > limit_)
    throw Failure::ClipboardFormatted(nullptr, kOverOsc52Limit, size, kLimitVariable, limit_);
  // tmux's buffer, screen's pieces and the plain sequence all reach the
  // xterm as one string. A limit the user set stands for xterm's: one who
  // raised maxStringParse says so with it.
  std::size_t xterm = limit_ == 0 ? XtermStringLimit(std::getenv("XTERM_VERSION")) : 0;
  if (xterm != 0 && Osc52StringSize(n) > xterm)
    throw Failure::ClipboardFormatted(nullptr, kOverXtermLimit, Osc52StringSize(n), xterm);
  if (inTmux && LoadTmuxBuffer(text, n)) return;
  if (inTmux && Osc52StringSize(n) >= kTmuxSequenceLimit)
    throw Failure::ClipboardFormatted(nullptr, kOverTmuxLimit, size,
                                      kTmuxSequenceLimit + kFraming - 1);
  std::unique_ptr<char, FreeBlock> sequence(static_cast<char*>(std::malloc(size)));
  if (!sequence) throw Failure::Clipboard(nullptr, kNoSequenceMemory);
  BuildOsc52(framing, text, n, sequence.get());
  Send(sequence.get(), size);
}

void TerminalClipboard::Send(const char* sequence, std::size_t size) {
  if (WriteAll(tty_.get(), sequence, size)) return;
  throw Failure::ClipboardFormatted(nullptr, kCannotWriteTerminal, std::strerror(errno));
}

}  // namespace cliptee
