// The table of clipboards, reached in order, and the line that says why none was.
#include "clipboard/linux/clipboard_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iterator>

#include "clipboard/terminal/terminal_clipboard.h"
#include "common/failure.h"
#include "common/messages.h"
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
  char why[160] = "";
  bool unset = false;        // its variable is not set
  bool nothingThere = false; // nothing answers where its variable leads
  bool silent = false;       // something took the connection and never answered
};

struct Candidate {
  const char* name;
  std::unique_ptr<ClipboardBackend> (*reach)(WhyNot& whyNot);
};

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

constexpr Candidate kCandidates[] = {
#if CLIPTEE_HAVE_WAYLAND
    {"wayland", ReachWayland},
#endif
#if CLIPTEE_HAVE_X11
    {"x11", ReachX11},
#endif
    {"terminal", ReachTerminal},
};
constexpr std::size_t kCount = std::size(kCandidates);

// Every clipboard this program knows of, built in or not.
constexpr const char* kKnown[] = {"auto", "wayland", "x11", "terminal"};

void Append(char* line, std::size_t size, const char* phrase) {
  std::size_t used = std::strlen(line);
  std::snprintf(line + used, size - used, "%s%s", used > 0 ? kPhraseJoin : "", phrase);
}

// The phrases of the rows tried, joined: an unset WAYLAND_DISPLAY, the
// ordinary case away from Wayland, is left out while another row follows,
// and the two displays failing alike are said once ("neither
// WAYLAND_DISPLAY nor DISPLAY is set").
void JoinWhyNot(const WhyNot* misses, const Candidate* rows, std::size_t count, char* line,
                std::size_t size) {
  line[0] = '\0';
  for (std::size_t i = 0; i < count; ++i) {
    const WhyNot& m = misses[i];
    bool pair = i + 1 < count && std::strcmp(rows[i].name, "wayland") == 0 &&
                std::strcmp(rows[i + 1].name, "x11") == 0;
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
    if (m.unset && i + 1 < count && std::strcmp(rows[i].name, "wayland") == 0) continue;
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
    char line[512];
    std::snprintf(line, sizeof line, kPassedOver, misses[i].why);
    messages.WriteLine(line);
  }
}

[[noreturn]] void Refuse(const char* line) {
  throw Failure::Clipboard(kCannotOpenClipboard, line);
}

}  // namespace

std::unique_ptr<ClipboardBackend> LinuxClipboards::Choose(MessageSink& messages) {
  const char* wanted = std::getenv(kVariable);
  if (wanted == nullptr || wanted[0] == '\0') wanted = "auto";
  bool automatic = std::strcmp(wanted, "auto") == 0;
  char line[400];
  if (!automatic && std::none_of(std::begin(kKnown), std::end(kKnown),
                                 [&](const char* k) { return std::strcmp(k, wanted) == 0; })) {
    // The names from the one list that the check above takes them from.
    int used = std::snprintf(line, sizeof line, kUnknownClipboard, kVariable, wanted);
    for (std::size_t i = 0; i < std::size(kKnown); ++i)
      used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), "%s %s",
                            i > 0 ? "," : "", kKnown[i]);
    Refuse(line);
  }
  WhyNot misses[kCount];
  Candidate tried[kCount];
  std::size_t count = 0;
  for (const Candidate& row : kCandidates) {
    if (!automatic && std::strcmp(row.name, wanted) != 0) continue;
    tried[count] = row;
    if (std::unique_ptr<ClipboardBackend> chosen = row.reach(misses[count])) {
      SayWhySkipped(misses, count, messages);
      return chosen;
    }
    ++count;
  }
  char why[360];
  if (count == 0) {
    std::snprintf(why, sizeof why, kNotBuiltWith, wanted);
  } else {
    JoinWhyNot(misses, tried, count, why, sizeof why);
  }
  std::snprintf(line, sizeof line, kNoClipboard, why);
  Refuse(line);
}

const char* LinuxClipboards::Usage() const {
  return "The clipboard is the first that can be reached of: Wayland (WAYLAND_DISPLAY,\n"
         "with data-control), X11 (DISPLAY), the terminal (OSC 52 to /dev/tty, or\n"
         "tmux's buffer). CLIPTEE_CLIPBOARD=auto|wayland|x11|terminal picks one;\n"
         "CLIPTEE_OSC52_MAX=BYTES refuses a larger terminal sequence.\n";
}

}  // namespace cliptee
