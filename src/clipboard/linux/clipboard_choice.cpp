// The table of clipboards, reached in order, and the line that says why none was.
#include "clipboard/linux/clipboard_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iterator>

#include "clipboard/terminal/terminal_clipboard.h"
#include "common/failure.h"
#include "common/message_line.h"
#include "common/message_table.h"
#if CLIPTEE_HAVE_WAYLAND || CLIPTEE_HAVE_X11
#include "clipboard/linux/display_clipboard.h"
#endif
#if CLIPTEE_HAVE_WAYLAND
#include "clipboard/wayland/wayland_selection.h"
#endif
#if CLIPTEE_HAVE_X11
#include "clipboard/x11/x11_selection.h"
#endif

namespace cliptee {
namespace {

constexpr const char* kVariable = "CLIPTEE_CLIPBOARD";

// Why a row could not be had: a phrase, and for a display how far it got,
// so that two displays that failed alike are said in one phrase.
struct WhyNot {
  char why[kMessageLineSize] = "";
  bool unset = false;        // its variable is not set
  bool nothingThere = false; // nothing answers where its variable leads
  bool silent = false;       // something took the connection and never answered
};

using ReachFn = std::unique_ptr<ClipboardBackend> (*)(WhyNot& whyNot);

#if CLIPTEE_HAVE_WAYLAND || CLIPTEE_HAVE_X11
// The connection the choice is made on is the one the text goes out on.
std::unique_ptr<ClipboardBackend> ReachDisplay(std::unique_ptr<DisplayProtocol> connection,
                                               WhyNot& whyNot) {
  Connected connected = connection->Connect();
  if (connected == Connected::Yes) return std::make_unique<DisplayClipboard>(std::move(connection));
  std::snprintf(whyNot.why, sizeof whyNot.why, "%s", connection->WhyNot(connected));
  whyNot.unset = connected == Connected::VariableUnset;
  whyNot.nothingThere = connected == Connected::NothingThere;
  whyNot.silent = connected == Connected::NoAnswer;
  return nullptr;
}
#endif

#if CLIPTEE_HAVE_WAYLAND
std::unique_ptr<ClipboardBackend> ReachWayland(WhyNot& whyNot) {
  return ReachDisplay(std::make_unique<WaylandSelection>(), whyNot);
}
#endif

#if CLIPTEE_HAVE_X11
std::unique_ptr<ClipboardBackend> ReachX11(WhyNot& whyNot) {
  return ReachDisplay(std::make_unique<X11Selection>(), whyNot);
}
#endif

std::unique_ptr<ClipboardBackend> ReachTerminal(WhyNot& whyNot) {
  return TerminalClipboard::Open(whyNot.why, sizeof whyNot.why);
}

#if CLIPTEE_HAVE_WAYLAND
constexpr ReachFn kReachWayland = ReachWayland;
#else
constexpr ReachFn kReachWayland = nullptr;
#endif
#if CLIPTEE_HAVE_X11
constexpr ReachFn kReachX11 = ReachX11;
#else
constexpr ReachFn kReachX11 = nullptr;
#endif

struct Clipboard {
  const char* name;   // as CLIPTEE_CLIPBOARD names it
  const char* usage;  // how the usage text names it, and what it needs
  ReachFn reach;      // null where this build has it not
  // An unset variable is left out of the refusal while another row follows:
  // the ordinary case away from Wayland.
  bool quietWhenUnset = false;
  // Failing as the next row of the table fails (both unset, both with
  // nothing there), the two are said in one phrase: the two displays'.
  bool saidWithNext = false;
};

// Every clipboard this program knows of, in the order that auto tries them.
// A row this build has not is still named (CLIPTEE_CLIPBOARD and the usage
// text take it), but refused as not built in.
constexpr Clipboard kClipboards[] = {
    {"wayland", "Wayland (WAYLAND_DISPLAY, with data-control)", kReachWayland,
     /*quietWhenUnset=*/true, /*saidWithNext=*/true},
    {"x11", "X11 (DISPLAY)", kReachX11},
    {"terminal", "the terminal (OSC 52 to /dev/tty, or tmux's buffer)", ReachTerminal},
};
constexpr std::size_t kCount = std::size(kClipboards);
constexpr const char* kAutomatic = "auto";
// The usage text's lines are at most this long.
constexpr std::size_t kUsageWidth = 77;

// Appends first and then second to the text in line, cut at its size.
void Add(char* line, std::size_t size, const char* first, const char* second = "") {
  std::size_t used = std::strlen(line);
  // What passes the size is cut on purpose; looking at the result says so.
  if (std::snprintf(line + used, size - used, "%s%s", first, second) < 0) line[used] = '\0';
}

// Each phrase, and the line they make, has the one size of a line: what
// goes past it is cut, here and below, as ErrorOutput cuts a line.
void Append(char* line, std::size_t size, const char* phrase) {
  Add(line, size, line[0] != '\0' ? kPhraseJoin : "", phrase);
}

// Breaks text into lines of at most width characters, at spaces.
void Wrap(char* text, std::size_t width) {
  std::size_t start = 0;
  std::size_t space = 0;
  for (std::size_t i = 0; text[i] != '\0'; ++i) {
    if (text[i] == '\n') start = i + 1;
    if (text[i] == ' ') space = i;
    if (i - start >= width && space > start) {
      text[space] = '\n';
      start = space + 1;
    }
  }
}

// The phrases of the rows tried, joined: an unset WAYLAND_DISPLAY, the
// ordinary case away from Wayland, is left out while another row follows,
// and the two displays failing alike are said once ("neither
// WAYLAND_DISPLAY nor DISPLAY is set").
void JoinWhyNot(const WhyNot* misses, const Clipboard* const* rows, std::size_t count, char* line,
                std::size_t size) {
  line[0] = '\0';
  for (std::size_t i = 0; i < count; ++i) {
    const WhyNot& m = misses[i];
    bool pair = i + 1 < count && rows[i]->saidWithNext && rows[i + 1] == rows[i] + 1;
    if (pair && m.unset && misses[i + 1].unset) {
      Append(line, size, kNeitherDisplaySet);
      ++i;
      continue;
    }
    if (pair && m.nothingThere && misses[i + 1].nothingThere) {
      Append(line, size, kNeitherDisplayThere);
      ++i;
      continue;
    }
    if (m.unset && i + 1 < count && rows[i]->quietWhenUnset) continue;
    Append(line, size, m.why);
  }
}

// A display that kept the run waiting, passed over for a later row, gets a
// line of its own, so that the user knows why the run waited and why
// another clipboard got the text.
// One that is simply not there is passed over without a word.
void SayWhySkipped(const WhyNot* misses, std::size_t count, MessageSink& messages) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!misses[i].silent) continue;
    char line[kMessageLineSize];
    if (std::snprintf(line, sizeof line, kPassedOver, misses[i].why) >= 0) messages.WriteLine(line);
  }
}

[[noreturn]] void Refuse(const char* line) {
  throw Failure::Clipboard(kCannotOpenClipboard, line);
}

}  // namespace

std::unique_ptr<ClipboardBackend> LinuxClipboardChoice::Choose(MessageSink& messages) {
  const char* wanted = std::getenv(kVariable);
  if (wanted == nullptr || wanted[0] == '\0') wanted = kAutomatic;
  bool automatic = std::strcmp(wanted, kAutomatic) == 0;
  char line[kMessageLineSize];
  if (!automatic && std::none_of(std::begin(kClipboards), std::end(kClipboards),
                                 [&](const Clipboard& c) { return std::strcmp(c.name, wanted) == 0; })) {
    // The names from the one table that the check above takes them from.
    std::snprintf(line, sizeof line, kUnknownClipboard, kVariable, wanted);
    Add(line, sizeof line, " ", kAutomatic);
    for (const Clipboard& c : kClipboards) Add(line, sizeof line, ", ", c.name);
    Refuse(line);
  }
  WhyNot misses[kCount];
  const Clipboard* tried[kCount];
  std::size_t count = 0;
  for (const Clipboard& row : kClipboards) {
    if (row.reach == nullptr || (!automatic && std::strcmp(row.name, wanted) != 0)) continue;
    tried[count] = &row;
    if (std::unique_ptr<ClipboardBackend> chosen = row.reach(misses[count])) {
      SayWhySkipped(misses, count, messages);
      return chosen;
    }
    ++count;
  }
  char why[kMessageLineSize];
  if (count == 0) {
    std::snprintf(why, sizeof why, kNotBuiltWith, wanted);
  } else {
    JoinWhyNot(misses, tried, count, why, sizeof why);
  }
  // Cut at the line's size; the phrases alone should the formatting fail.
  if (std::snprintf(line, sizeof line, kNoClipboard, why) < 0) Refuse(why);
  Refuse(line);
}

// Made once from the table.
const char* LinuxClipboardChoice::Usage() const {
  static char text[512];
  if (text[0] != '\0') return text;
  Add(text, sizeof text, "The clipboard is the first that can be reached of:");
  for (std::size_t i = 0; i < kCount; ++i)
    Add(text, sizeof text, i > 0 ? ", " : " ", kClipboards[i].usage);
  Add(text, sizeof text, ". ", kVariable);
  Add(text, sizeof text, "=", kAutomatic);
  for (const Clipboard& c : kClipboards) Add(text, sizeof text, "|", c.name);
  Add(text, sizeof text, " picks one; CLIPTEE_OSC52_MAX=BYTES refuses a larger terminal sequence.\n");
  Wrap(text, kUsageWidth);
  return text;
}

}  // namespace cliptee
