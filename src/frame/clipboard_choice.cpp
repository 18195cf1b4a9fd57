// The table of clipboards, reached in order, and the line that says why none was.
#include "frame/clipboard_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iterator>

#include "clipboard/terminal/terminal_clipboard.h"
#if CLIPTEE_HAVE_WAYLAND || CLIPTEE_HAVE_X11
#include "clipboard/linux/selection_clipboard.h"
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

using Report = void (*)(const char* line);

// Why a row could not be had: a phrase, and for a display how far it got,
// so that two displays that failed alike are said in one phrase.
struct Miss {
  char why[160] = "";
  bool unset = false;        // its variable is not set
  bool unreachable = false;  // nothing answers where its variable leads
  bool silent = false;       // something took the connection and never answered
};

struct Candidate {
  const char* name;
  std::unique_ptr<ClipboardPlatform> (*reach)(Report report, Miss& miss);
};

#if CLIPTEE_HAVE_WAYLAND || CLIPTEE_HAVE_X11
// The connection the choice is made on is the one the text goes out on.
std::unique_ptr<ClipboardPlatform> ReachDisplay(const ProtocolKind& kind, Report report,
                                                Miss& miss) {
  std::unique_ptr<SelectionProtocol> connection = kind.make();
  Reach reach = connection->Connect();
  if (reach == Reach::Reached)
    return std::make_unique<SelectionClipboard>(kind, std::move(connection), report);
  std::snprintf(miss.why, sizeof miss.why, "%s", kind.unreached(reach));
  miss.unset = reach == Reach::NotSet;
  miss.unreachable = reach == Reach::Unreachable;
  miss.silent = reach == Reach::NoAnswer;
  return nullptr;
}
#endif

#if CLIPTEE_HAVE_WAYLAND
std::unique_ptr<ClipboardPlatform> ReachWayland(Report report, Miss& miss) {
  return ReachDisplay(kWaylandKind, report, miss);
}
#endif

#if CLIPTEE_HAVE_X11
std::unique_ptr<ClipboardPlatform> ReachX11(Report report, Miss& miss) {
  return ReachDisplay(kX11Kind, report, miss);
}
#endif

std::unique_ptr<ClipboardPlatform> ReachTerminal(Report report, Miss& miss) {
  return TerminalClipboard::Reach(report, miss.why, sizeof miss.why);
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
  std::snprintf(line + used, size - used, "%s%s", used > 0 ? ", and " : "", phrase);
}

// The phrases of the rows tried, joined: an unset WAYLAND_DISPLAY, the
// ordinary case away from Wayland, is left out while another row follows,
// and the two displays failing alike are said once ("neither
// WAYLAND_DISPLAY nor DISPLAY is set").
void Explain(const Miss* misses, const Candidate* rows, std::size_t count, char* line,
             std::size_t size) {
  line[0] = '\0';
  for (std::size_t i = 0; i < count; ++i) {
    const Miss& m = misses[i];
    bool pair = i + 1 < count && std::strcmp(rows[i].name, "wayland") == 0 &&
                std::strcmp(rows[i + 1].name, "x11") == 0;
    if (pair && m.unset && misses[i + 1].unset) {
      Append(line, size, "neither WAYLAND_DISPLAY nor DISPLAY is set");
      ++i;
      continue;
    }
    if (pair && m.unreachable && misses[i + 1].unreachable) {
      Append(line, size, "WAYLAND_DISPLAY and DISPLAY lead to no display");
      ++i;
      continue;
    }
    if (m.unset && i + 1 < count && std::strcmp(rows[i].name, "wayland") == 0) continue;
    Append(line, size, m.why);
  }
}

// A display that kept the run waiting, passed over for a later row, gets a
// line of its own: the wait, and the other clipboard, are then no riddle.
// One that is simply not there is passed over without a word.
void SayWhySkipped(const Miss* misses, std::size_t count, Report report) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!misses[i].silent) continue;
    char line[sizeof misses[i].why + 16];
    std::snprintf(line, sizeof line, "cliptee: %.*s", static_cast<int>(sizeof misses[i].why),
                  misses[i].why);
    report(line);
  }
}

}  // namespace

bool ChosenClipboard::Take() {
  if (chosen_ != nullptr) return chosen_->Take();
  const char* wanted = std::getenv(kVariable);
  if (wanted == nullptr || wanted[0] == '\0') wanted = "auto";
  bool automatic = std::strcmp(wanted, "auto") == 0;
  char line[400];
  if (!automatic && std::none_of(std::begin(kKnown), std::end(kKnown),
                                 [&](const char* k) { return std::strcmp(k, wanted) == 0; })) {
    // The names from the one list that the check above takes them from.
    int used = std::snprintf(line, sizeof line, "cliptee: %s is \"%.40s\": use one of", kVariable,
                             wanted);
    for (std::size_t i = 0; i < std::size(kKnown); ++i)
      used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), "%s %s",
                            i > 0 ? "," : "", kKnown[i]);
    report_(line);
    return false;
  }
  Miss misses[kCount];
  Candidate tried[kCount];
  std::size_t count = 0;
  for (const Candidate& row : kCandidates) {
    if (!automatic && std::strcmp(row.name, wanted) != 0) continue;
    tried[count] = row;
    chosen_ = row.reach(report_, misses[count]);
    if (chosen_ != nullptr) {
      SayWhySkipped(misses, count, report_);
      return chosen_->Take();
    }
    ++count;
  }
  if (count == 0) {
    std::snprintf(line, sizeof line, "cliptee: no clipboard: this cliptee is built without %s",
                  wanted);
  } else {
    char why[360];
    Explain(misses, tried, count, why, sizeof why);
    std::snprintf(line, sizeof line, "cliptee: no clipboard: %s", why);
  }
  report_(line);
  return false;
}

const char* ChosenClipboard::Place(const char* text, std::size_t n) {
  return chosen_->Place(text, n);
}

}  // namespace cliptee
