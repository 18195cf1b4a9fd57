// The X11 CLIPBOARD selection: owned with an empty text while cliptee reads, or with the text, served.
#include "clipboard/x11/x11_selection.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <vector>

#include "clipboard/linux/connect_deadline.h"
#include "common/messages.h"
#include "posix/unique_fd.h"

namespace cliptee {
namespace {

// Replies and events from xcb are malloc'ed and handed to the caller.
struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};
template <typename T>
using XcbOwned = std::unique_ptr<T, FreeDeleter>;

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

using Clock = std::chrono::steady_clock;

constexpr auto kNoDeadline = Clock::time_point::max();
// The largest text sent in one property, and the size of each INCR piece:
// Tk reads at most 400,000 bytes of a property and fails a larger one
// ("selection property too large"). As large as that, since each piece
// costs the paste a round of events: with 256 KiB pieces xclip took an
// eighth longer to paste 8 MiB.
constexpr std::size_t kLargestChunk = 400000;
// The clients that converted a text target while a clipboard manager had
// yet to answer: more than a few are pastes by others, not the manager.
constexpr std::size_t kMostTextTakers = 16;
// A SetSelectionOwner is ignored when another client set the owner with a
// later time meanwhile (ICCCM 2.1): the text is offered again this often,
// each time with the server's time anew, before the run counts as refused.
constexpr int kOwnAttempts = 3;

struct Atoms {
  xcb_atom_t clipboard, targets, timestamp, utf8, text, plain, plainUtf8, incr, stamp, multiple,
      atomPair, manager, saveTargets, saveList, bridge;
};

bool InternAtoms(xcb_connection_t* c, Atoms& atoms) {
  struct Name {
    const char* name;
    xcb_atom_t* atom;
  };
  const Name names[] = {
      {"CLIPBOARD", &atoms.clipboard},
      {"TARGETS", &atoms.targets},
      {"TIMESTAMP", &atoms.timestamp},
      {"UTF8_STRING", &atoms.utf8},
      {"TEXT", &atoms.text},
      {"text/plain", &atoms.plain},
      {"text/plain;charset=utf-8", &atoms.plainUtf8},
      {"INCR", &atoms.incr},
      {"CLIPTEE_TIME", &atoms.stamp},
      {"MULTIPLE", &atoms.multiple},
      {"ATOM_PAIR", &atoms.atomPair},
      {"CLIPBOARD_MANAGER", &atoms.manager},
      {"SAVE_TARGETS", &atoms.saveTargets},
      {"CLIPTEE_SAVE", &atoms.saveList},
      {"_WL_SELECTION", &atoms.bridge},
  };
  xcb_intern_atom_cookie_t cookies[std::size(names)];
  for (std::size_t i = 0; i < std::size(names); ++i)
    cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(names[i].name)),
                                 names[i].name);
  bool all = true;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    XcbOwned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
    if (!reply) {
      all = false;
      continue;
    }
    *names[i].atom = reply->atom;
  }
  return all;
}

// One INCR paste in progress, keyed by (requestor, property).
struct Transfer {
  xcb_window_t requestor;
  xcb_atom_t property;
  xcb_atom_t type;
  std::size_t sent;
  Clock::time_point deadline;  // none while the clipboard is ours
};

struct Selection {
  xcb_connection_t* c = nullptr;
  xcb_window_t window = XCB_NONE;
  Atoms atoms{};
  // Events read while waiting for a timestamp, handled before any new one.
  std::deque<XcbOwned<xcb_generic_event_t>> stash;
  xcb_timestamp_t acquired = XCB_CURRENT_TIME;
  // When this window took the clipboard with nothing on offer, before the
  // text: a request of that time is answered as the clipboard was then.
  xcb_timestamp_t emptySince = XCB_CURRENT_TIME;
  // With nothing on offer the clipboard holds an empty text.
  bool serving = false;
  const char* text = nullptr;
  std::size_t size = 0;
  std::size_t chunk = 0;
  // The largest text that one property of the largest request carries.
  std::size_t whole = 0;
  std::vector<Transfer> transfers;
  // A clipboard manager was asked to save the text and has not answered:
  // the clients that converted a text target meanwhile, each as the part of
  // its windows' ids that names the client (the id without the server's
  // resource-id-mask).
  bool askedManager = false;
  std::vector<std::uint32_t> textTakers;
  // Another client owns the clipboard now, or a clipboard manager has saved
  // the text: the process ends once the transfers under way are done.
  bool done = false;
};

// The X server hands every client the same resource-id-mask, each with a
// base of its own: the bits outside it tell whose a window is.
std::uint32_t ClientOf(const Selection& s, xcb_window_t window) {
  return window & ~xcb_get_setup(s.c)->resource_id_mask;
}

void NoteTextTaker(Selection& s, xcb_window_t requestor) {
  if (!s.askedManager) return;
  std::uint32_t client = ClientOf(s, requestor);
  if (std::find(s.textTakers.begin(), s.textTakers.end(), client) != s.textTakers.end()) return;
  if (s.textTakers.size() < kMostTextTakers) s.textTakers.push_back(client);
}

// A zero-length append to our own window yields a PropertyNotify that carries
// the server's current time: the one honest timestamp for SetSelectionOwner.
bool ServerTime(Selection& s, xcb_timestamp_t& time) {
  xcb_change_property(s.c, XCB_PROP_MODE_APPEND, s.window, s.atoms.stamp, XCB_ATOM_STRING, 8, 0,
                      nullptr);
  xcb_flush(s.c);
  for (;;) {
    XcbOwned<xcb_generic_event_t> event(xcb_wait_for_event(s.c));
    if (!event) return false;
    if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
      auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
      if (notify->window == s.window && notify->atom == s.atoms.stamp) {
        time = notify->time;
        return true;
      }
    }
    s.stash.push_back(std::move(event));
  }
}

enum class Ownership { Owned, Later, Failed };

Ownership Owner(Selection& s) {
  XcbOwned<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
      s.c, xcb_get_selection_owner(s.c, s.atoms.clipboard), nullptr));
  if (!reply) return Ownership::Failed;
  return reply->owner == s.window ? Ownership::Owned : Ownership::Later;
}

bool StillOwner(Selection& s) { return Owner(s) == Ownership::Owned; }

// Later: another client took the selection with a time after ours, so ours
// was ignored or replaced at once.
Ownership TakeOwnership(Selection& s) {
  xcb_timestamp_t time;
  if (!ServerTime(s, time)) return Ownership::Failed;
  xcb_set_selection_owner(s.c, s.window, s.atoms.clipboard, time);
  Ownership owned = Owner(s);
  if (owned == Ownership::Owned) s.acquired = time;
  return owned;
}

void Notify(Selection& s, const xcb_selection_request_event_t& request, xcb_atom_t property) {
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = property;
  // SendEvent always takes 32 bytes; the notify struct is shorter.
  char event[32] = {};
  std::memcpy(event, &notify, sizeof notify);
  xcb_send_event(s.c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
}

xcb_atom_t TextType(const Atoms& atoms, xcb_atom_t target) {
  if (target == atoms.utf8 || target == atoms.text) return atoms.utf8;
  if (target == XCB_ATOM_STRING) return XCB_ATOM_STRING;
  if (target == atoms.plain || target == atoms.plainUtf8) return target;
  return XCB_NONE;
}

void SelectRequestorEvents(Selection& s, xcb_window_t requestor, std::uint32_t mask) {
  xcb_change_window_attributes(s.c, requestor, XCB_CW_EVENT_MASK, &mask);
}

bool HasTransfers(const Selection& s, xcb_window_t requestor) {
  return std::any_of(s.transfers.begin(), s.transfers.end(),
                     [&](const Transfer& t) { return t.requestor == requestor; });
}

// Drops every transfer that pred picks; a live requestor window left with
// none stops sending us its property changes.
template <typename Pred>
void DropTransfers(Selection& s, Pred pred, bool windowsGone) {
  std::vector<xcb_window_t> windows;
  for (auto it = s.transfers.begin(); it != s.transfers.end();) {
    if (!pred(*it)) {
      ++it;
      continue;
    }
    windows.push_back(it->requestor);
    it = s.transfers.erase(it);
  }
  if (windowsGone) return;
  std::sort(windows.begin(), windows.end());
  windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
  for (xcb_window_t w : windows)
    if (!HasTransfers(s, w)) SelectRequestorEvents(s, w, 0);
}

void DropWindow(Selection& s, xcb_window_t requestor) {
  DropTransfers(s, [&](const Transfer& t) { return t.requestor == requestor; }, true);
}

// The Xwayland bridge of wlroots (sway) and weston asks into the property
// _WL_SELECTION and reads it whole into the Wayland reader's pipe. By INCR
// it gives the paste up, with the reader left a part, whenever that pipe is
// full as a piece comes (its first write of a piece fails with EAGAIN): it
// gets the text in one property, which it writes out as the pipe drains.
bool ReadsWhole(const Selection& s, xcb_atom_t property) {
  return property == s.atoms.bridge && s.size <= s.whole;
}

void SendText(Selection& s, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type) {
  if (s.size <= s.chunk || ReadsWhole(s, property)) {
    xcb_change_property(s.c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                        static_cast<std::uint32_t>(s.size), s.text);
    return;
  }
  // A new request on the same property starts over.
  DropTransfers(
      s, [&](const Transfer& t) { return t.requestor == requestor && t.property == property; },
      true);
  // Selected before INCR is written, so that its deletion cannot be missed.
  SelectRequestorEvents(s, requestor,
                        XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  std::uint32_t lowerBound = static_cast<std::uint32_t>(s.size);
  xcb_change_property(s.c, XCB_PROP_MODE_REPLACE, requestor, property, s.atoms.incr, 32, 1,
                      &lowerBound);
  // Its grace, once the process must end, is set where the timeout is.
  s.transfers.push_back({requestor, property, type, 0, kNoDeadline});
}

// One target into the requestor's property; false for a target we do not have.
bool Convert(Selection& s, xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
  const Atoms& a = s.atoms;
  if (target == a.targets) {
    const xcb_atom_t targets[] = {a.targets, a.timestamp, a.multiple,  a.utf8,
                                  XCB_ATOM_STRING, a.text, a.plain, a.plainUtf8};
    xcb_change_property(s.c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(std::size(targets)), targets);
    return true;
  }
  if (target == a.timestamp) {
    xcb_change_property(s.c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                        &s.acquired);
    return true;
  }
  xcb_atom_t type = TextType(a, target);
  if (type == XCB_NONE) return false;
  SendText(s, requestor, property, type);
  NoteTextTaker(s, requestor);
  return true;
}

// The requestor's property lists (target, property) pairs: each is converted
// on its own, a pair that fails gets None for its property, and the list
// goes back with the outcome. Clipboard managers fetch this way.
bool ConvertMultiple(Selection& s, xcb_window_t requestor, xcb_atom_t property) {
  constexpr std::uint32_t kMostPairs = 1024;
  XcbOwned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      s.c,
      xcb_get_property(s.c, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 2 * kMostPairs),
      nullptr));
  if (!reply || reply->format != 32 || reply->bytes_after != 0 ||
      (reply->type != s.atoms.atomPair && reply->type != XCB_ATOM_ATOM))
    return false;
  int length = xcb_get_property_value_length(reply.get());
  std::size_t count = static_cast<std::size_t>(length) / sizeof(xcb_atom_t);
  if (count == 0 || count % 2 != 0) return false;
  std::vector<xcb_atom_t> pairs(count);
  std::memcpy(pairs.data(), xcb_get_property_value(reply.get()), count * sizeof(xcb_atom_t));
  for (std::size_t i = 0; i < count; i += 2) {
    // MULTIPLE within MULTIPLE, or a pair without a property, cannot be had.
    bool converted = pairs[i + 1] != XCB_NONE && pairs[i] != s.atoms.multiple &&
                     Convert(s, requestor, pairs[i], pairs[i + 1]);
    if (!converted) pairs[i + 1] = XCB_NONE;
  }
  xcb_change_property(s.c, XCB_PROP_MODE_REPLACE, requestor, property, s.atoms.atomPair, 32,
                      static_cast<std::uint32_t>(count), pairs.data());
  return true;
}

// While cliptee reads, the clipboard holds an empty text: TARGETS names
// nothing and each text type gives zero bytes. A refusal would look like a
// lost clipboard to history tools (clipit, diodon, gpaste, parcellite),
// which then put their last entry back, over cliptee's text if that has
// come meanwhile; and their fall-back from UTF8_STRING to STRING would reach
// the server, which sends the bytes as they are.
bool ConvertNothing(Selection& s, xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
  if (target == s.atoms.targets) {
    xcb_change_property(s.c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32, 0,
                        nullptr);
    return true;
  }
  xcb_atom_t type = TextType(s.atoms, target);
  if (type == XCB_NONE) return false;
  xcb_change_property(s.c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, 0, nullptr);
  return true;
}

void OnRequest(Selection& s, const xcb_selection_request_event_t& request) {
  // Old clients leave the property out and mean the target's name.
  xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
  bool mine = request.selection == s.atoms.clipboard && request.owner == s.window;
  bool now = request.time == XCB_CURRENT_TIME ||
             static_cast<std::int32_t>(request.time - s.acquired) >= 0;
  bool ours = s.serving && mine && now;
  // Asked of the empty text this window held before the text came (a
  // clipboard manager's request that crossed the change, ICCCM 2.2: the
  // selection as it was at the request's time): a refusal there would make
  // the manager put its last entry back, over the text.
  bool earlier = s.serving && mine && !now && s.emptySince != XCB_CURRENT_TIME &&
                 static_cast<std::int32_t>(request.time - s.emptySince) >= 0;
  bool converted = false;
  if ((!s.serving && mine) || earlier)
    converted = ConvertNothing(s, request.requestor, request.target, property);
  else if (ours && request.target == s.atoms.multiple)
    converted = request.property != XCB_NONE && ConvertMultiple(s, request.requestor, property);
  else if (ours)
    converted = Convert(s, request.requestor, request.target, property);
  Notify(s, request, converted ? property : XCB_NONE);
}

// The requestor took the last chunk: the next one, or the empty one that ends it.
void OnPropertyDeleted(Selection& s, xcb_window_t window, xcb_atom_t property) {
  auto it = std::find_if(s.transfers.begin(), s.transfers.end(), [&](const Transfer& t) {
    return t.requestor == window && t.property == property;
  });
  if (it == s.transfers.end()) return;
  std::size_t count = std::min(s.chunk, s.size - it->sent);
  xcb_change_property(s.c, XCB_PROP_MODE_APPEND, window, property, it->type, 8,
                      static_cast<std::uint32_t>(count), s.text + it->sent);
  if (count == 0) {
    s.transfers.erase(it);
    if (!HasTransfers(s, window)) SelectRequestorEvents(s, window, 0);
    return;
  }
  it->sent += count;
  if (s.done) it->deadline = Clock::now() + kEndGrace;
}

// Asks a clipboard manager, if one runs, to take the text over, so that no
// process of ours has to stay for it. With no manager the display answers
// None at once; a manager that never answers leaves us serving. Only a text
// that goes in one property is offered: a manager that pulls a larger one
// by INCR takes the clipboard before it has the text and refuses pastes
// meanwhile (xfsettingsd), so that a paste right after cliptee would get
// nothing.
void AskManagerToSave(Selection& s) {
  if (s.size > s.chunk) return;
  const Atoms& a = s.atoms;
  const xcb_atom_t save[] = {a.utf8, XCB_ATOM_STRING, a.plainUtf8, a.plain};
  xcb_change_property(s.c, XCB_PROP_MODE_REPLACE, s.window, a.saveList, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(std::size(save)), save);
  xcb_convert_selection(s.c, s.window, a.manager, a.saveTargets, a.saveList, s.acquired);
  s.askedManager = true;
  s.textTakers.clear();
}

// Whether the manager that answered SAVE_TARGETS with success has the text.
// The freedesktop.org ClipboardManager convention has it convert the targets
// it was given before it answers (each conversion a request of ICCCM 2.2);
// an answer alone proves nothing: wlroots' Xwayland window manager
// owns CLIPBOARD_MANAGER and answers at once without taking any text, then
// empties the clipboard once its owner has gone. Only a conversion of a
// text target by a window of the client that owns CLIPBOARD_MANAGER counts.
bool ManagerTookText(Selection& s) {
  if (s.textTakers.empty()) return false;
  XcbOwned<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
      s.c, xcb_get_selection_owner(s.c, s.atoms.manager), nullptr));
  if (!reply || reply->owner == XCB_NONE) return false;
  std::uint32_t manager = ClientOf(s, reply->owner);
  return std::find(s.textTakers.begin(), s.textTakers.end(), manager) != s.textTakers.end();
}

void OnEvent(Selection& s, const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7F) {
    case 0: {
      // An error about a requestor's window: it is gone, and so are its pastes.
      auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
      DropWindow(s, error.resource_id);
      return;
    }
    case XCB_SELECTION_REQUEST:
      OnRequest(s, reinterpret_cast<const xcb_selection_request_event_t&>(event));
      return;
    case XCB_PROPERTY_NOTIFY: {
      auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      if (notify.state == XCB_PROPERTY_DELETE) OnPropertyDeleted(s, notify.window, notify.atom);
      return;
    }
    case XCB_DESTROY_NOTIFY:
      DropWindow(s, reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
      return;
    case XCB_SELECTION_CLEAR: {
      // While nothing is on offer there is nothing to lose: the text is
      // offered anew once it is complete.
      auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
      if (!s.serving || clear.selection != s.atoms.clipboard) return;
      // A clear from before the last acquisition is stale: ask the server.
      // New requests go to the new owner; the pastes under way still get
      // their text.
      if (!StillOwner(s)) s.done = true;
      return;
    }
    case XCB_SELECTION_NOTIFY: {
      auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
      // Only the answer to our own request, which carries its time (ICCCM
      // 2.2): window ids are reused, and a manager's late answer to an
      // earlier run's server may reach this one.
      if (!s.serving || !s.askedManager || notify.requestor != s.window ||
          notify.selection != s.atoms.manager || notify.target != s.atoms.saveTargets ||
          notify.time != s.acquired)
        return;
      // A refusal, or a save without the text, leaves the text to us.
      if (notify.property != XCB_NONE && ManagerTookText(s)) s.done = true;
      s.askedManager = false;
      s.textTakers.clear();
      return;
    }
    default:
      return;
  }
}

// Handles stashed events first, then whatever xcb has already read.
void DrainEvents(Selection& s) {
  while (!s.stash.empty()) {
    XcbOwned<xcb_generic_event_t> event = std::move(s.stash.front());
    s.stash.pop_front();
    OnEvent(s, *event);
  }
  while (XcbOwned<xcb_generic_event_t> event{xcb_poll_for_event(s.c)}) {
    OnEvent(s, *event);
    // Handling may have stashed events in turn.
    while (!s.stash.empty()) {
      XcbOwned<xcb_generic_event_t> stashed = std::move(s.stash.front());
      s.stash.pop_front();
      OnEvent(s, *stashed);
    }
  }
}

// Once the process must end, each transfer under way has kEndGrace from
// then, renewed by each chunk taken; those past it are dropped. The poll
// timeout until the next deadline, -1 (block) with none.
int NextTimeout(Selection& s) {
  Clock::time_point now = Clock::now();
  if (s.done)
    for (Transfer& t : s.transfers)
      if (t.deadline == kNoDeadline) t.deadline = now + kEndGrace;
  DropTransfers(s, [&](const Transfer& t) { return t.deadline <= now; }, false);
  Clock::time_point next = kNoDeadline;
  for (const Transfer& t : s.transfers) next = std::min(next, t.deadline);
  if (next == kNoDeadline) return -1;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
  return static_cast<int>(std::max<decltype(wait)>(wait, 1));
}

// Checked, but not waited for here: its outcome is known, with no round
// trip of its own, once the atoms sent after it are answered.
xcb_void_cookie_t CreateWindow(Selection& s, const xcb_screen_t& screen) {
  s.window = xcb_generate_id(s.c);
  std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  return xcb_create_window_checked(s.c, XCB_COPY_FROM_PARENT, s.window, screen.root, 0, 0, 1, 1,
                                   0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                   XCB_CW_EVENT_MASK, &mask);
}

const xcb_screen_t* Screen(xcb_connection_t* c, int screenNumber) {
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  return screens.rem > 0 ? screens.data : nullptr;
}

// A quarter of the largest request, as other selection owners do, but no
// more than a requestor takes in one read: Tk asks for 400,000 bytes at a
// time, xsel for 4,000,000, and neither for the rest. Above it, INCR, but
// for a bridge that reads a property whole. Asked only for the text, not
// while nothing is on offer.
// A text within a quarter of the largest request without BIG-REQUESTS goes
// in one property whatever that extension allows: asking for it would cost
// two round trips for nothing.
void ChooseChunk(Selection& s) {
  // The lengths count 4-byte units, so in bytes a quarter of one is the count itself.
  std::size_t plain = xcb_get_setup(s.c)->maximum_request_length;
  if (s.size <= plain) {
    s.chunk = std::min(plain, kLargestChunk);
    s.whole = s.chunk;
    return;
  }
  std::size_t largest = xcb_get_maximum_request_length(s.c);
  s.chunk = std::min(largest, kLargestChunk);
  // ChangeProperty's 24 bytes, and BIG-REQUESTS' 4 more for the length.
  constexpr std::size_t kChangePropertyHeader = 28;
  s.whole = std::max(4 * largest, kChangePropertyHeader) - kChangePropertyHeader;
}

}  // namespace

struct X11Selection::State {
  std::unique_ptr<xcb_connection_t, Disconnect> connection;
  Selection s;
};

namespace {

// The connection, the window and the atoms, in one round trip after the setup.
Connected ConnectAndCreate(std::unique_ptr<xcb_connection_t, Disconnect>& connection, Selection& s) {
  int screenNumber = 0;
  connection.reset(xcb_connect(nullptr, &screenNumber));
  s.c = connection.get();
  if (xcb_connection_has_error(s.c)) return Connected::NothingThere;
  const xcb_screen_t* screen = Screen(s.c, screenNumber);
  if (screen == nullptr) return Connected::NothingThere;
  xcb_void_cookie_t window = CreateWindow(s, *screen);
  if (!InternAtoms(s.c, s.atoms)) return Connected::NothingThere;
  XcbOwned<xcb_generic_error_t> error(xcb_request_check(s.c, window));
  return error ? Connected::NothingThere : Connected::Yes;
}

}  // namespace

X11Selection::X11Selection() : state_(std::make_unique<State>()) {}
X11Selection::~X11Selection() = default;

// xcb_connect waits for the server's setup reply, and the atoms for their
// replies, each without a limit of its own: the deadline's handler shuts the
// socket down once its time is up, and the wait comes back failed.
Connected X11Selection::Connect() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return Connected::VariableUnset;
  ConnectDeadline deadline;
  Connected reach = ConnectAndCreate(state_->connection, state_->s);
  if (deadline.Expired()) return Connected::NoAnswer;
  return reach;
}

std::vector<int> X11Selection::Descriptors() const {
  // Requests already read sit in xcb's queue, in memory: only the socket.
  if (!state_->connection) return {};
  return {xcb_get_file_descriptor(state_->connection.get())};
}

void X11Selection::DropCopy() {
  if (!state_->connection) return;
  // xcb_disconnect shuts the socket down for every process that holds it
  // (shutdown(2) inside, not only close): it gets /dev/null in its place
  // and frees the rest. The suite shows it should that ever change: the
  // holder and the server serve on after cliptee has forsaken its copy.
  int fd = xcb_get_file_descriptor(state_->connection.get());
  UniqueFd null(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null) {
    dup2(null.get(), fd);
    state_->connection.reset();
  } else {
    // Without a stand-in the connection is left to the process's end.
    (void)state_->connection.release();
  }
}

bool X11Selection::Take() { return Own(nullptr, 0); }

bool X11Selection::Place(const char* text, std::size_t size) { return Own(text, size); }

bool X11Selection::Own(const char* text, std::size_t size) {
  Selection& s = state_->s;
  if (!s.serving && text != nullptr) s.emptySince = s.acquired;
  s.text = text;
  s.size = size;
  s.serving = text != nullptr;
  Ownership owned = TakeOwnership(s);
  // Nothing on offer: a client that copied after ours has emptied nothing
  // of cliptee's, and the clipboard is taken back with the text at the end.
  if (!s.serving) return owned != Ownership::Failed;
  for (int attempt = 1; owned == Ownership::Later && attempt < kOwnAttempts; ++attempt)
    owned = TakeOwnership(s);
  if (owned != Ownership::Owned) return false;
  // Done here, so that the process that goes on to serve has only pastes
  // left to attend to.
  ChooseChunk(s);
  AskManagerToSave(s);
  xcb_flush(s.c);
  return true;
}

// What xcb has read, or can read now, is handled; the answers go out
// before the next read.
void X11Selection::AnswerRequests() {
  Selection& s = state_->s;
  if (xcb_connection_has_error(s.c)) return;
  DrainEvents(s);
  xcb_flush(s.c);
}

void X11Selection::Serve(int endFd) {
  Selection& s = state_->s;
  pollfd fds[2] = {{xcb_get_file_descriptor(s.c), POLLIN, 0}, {endFd, POLLIN, 0}};
  nfds_t count = endFd >= 0 ? 2 : 1;
  for (;;) {
    DrainEvents(s);
    int timeout = NextTimeout(s);
    if (s.done && s.transfers.empty()) {
      // A round trip, so that the last chunk's end is carried out: at a hang
      // up the display drops whatever it has not read yet.
      XcbOwned<xcb_get_input_focus_reply_t> synced(
          xcb_get_input_focus_reply(s.c, xcb_get_input_focus(s.c), nullptr));
      return;
    }
    if (xcb_flush(s.c) <= 0) return;
    // While a large chunk goes out xcb reads what the server sends meanwhile;
    // those events are queued already and poll would never see them.
    if (XcbOwned<xcb_generic_event_t> queued{xcb_poll_for_queued_event(s.c)}) {
      s.stash.push_back(std::move(queued));
      continue;
    }
    fds[0].revents = fds[1].revents = 0;
    if (poll(fds, count, timeout) < 0 && errno != EINTR) return;
    if (count == 2 && fds[1].revents != 0) return;
  }
}

static_assert(kConnectPatience == std::chrono::seconds(5), "the phrases name it");

std::unique_ptr<DisplayProtocol> X11Selection::Another() const {
  return std::make_unique<X11Selection>();
}

const char* X11Selection::WhyNot(Connected connected) const {
  switch (connected) {
    case Connected::Yes:
      return nullptr;
    case Connected::VariableUnset:
      return kX11NotSet;
    case Connected::NoAnswer:
      return kX11NoAnswer;
    case Connected::NothingThere:
    case Connected::NoDataControl:
      break;
  }
  return kX11NothingThere;
}

const char* X11Selection::NotOwnerLine() const { return kX11NotOwner; }

}  // namespace cliptee
