// The X11 pastes: requests answered (ICCCM 2.2), TARGETS and MULTIPLE (2.6.2), INCR (2.7.2).
#include "clipboard/x11/x11_transfers.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "clipboard/linux/display_protocol.h"
#include "clipboard/x11/x11_manager.h"

namespace cliptee::x11 {
namespace {

void SendSelectionNotify(Selection& s, const xcb_selection_request_event_t& request,
                         xcb_atom_t property) {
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

// The type a text target is sent as; None for a target that is no text.
xcb_atom_t TextTypeFor(const Atoms& atoms, xcb_atom_t target) {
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

// The Xwayland bridge of wlroots (sway) and weston asks into the property
// _WL_SELECTION and reads it whole into the Wayland reader's pipe. By INCR
// it gives the paste up, with the reader left a part, whenever that pipe is
// full as a piece comes (its first write of a piece fails with EAGAIN): it
// gets the text in one property, which it writes out as the pipe drains.
bool ReadsPropertyWhole(const Selection& s, xcb_atom_t property) {
  return property == s.atoms.wlSelection && s.size <= s.largestProperty;
}

// The text in one property, or its first step by INCR (ICCCM 2.7.2): the
// INCR type with the text's size, each piece to follow once the requestor
// has deleted the property.
void SendText(Selection& s, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type) {
  if (s.size <= s.pieceSize || ReadsPropertyWhole(s, property)) {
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

// One target into the requestor's property; false for a target we do not
// have. TARGETS and TIMESTAMP as ICCCM 2.6.2 has every owner answer them.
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
                        &s.ownedSince);
    return true;
  }
  xcb_atom_t type = TextTypeFor(a, target);
  if (type == XCB_NONE) return false;
  SendText(s, requestor, property, type);
  NoteTextTaker(s, requestor);
  return true;
}

// The requestor's property lists (target, property) pairs: each is converted
// on its own, a pair that fails gets None for its property, and the list
// goes back with the outcome (ICCCM 2.6.2). Clipboard managers fetch this way.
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
bool ConvertEmptyText(Selection& s, xcb_window_t requestor, xcb_atom_t target,
                      xcb_atom_t property) {
  if (target == s.atoms.targets) {
    xcb_change_property(s.c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32, 0,
                        nullptr);
    return true;
  }
  xcb_atom_t type = TextTypeFor(s.atoms, target);
  if (type == XCB_NONE) return false;
  xcb_change_property(s.c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, 0, nullptr);
  return true;
}

}  // namespace

void AnswerSelectionRequest(Selection& s, const xcb_selection_request_event_t& request) {
  // Old clients leave the property out and mean the target's name (ICCCM 2.2).
  xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
  bool mine = request.selection == s.atoms.clipboard && request.owner == s.window;
  bool now = request.time == XCB_CURRENT_TIME ||
             static_cast<std::int32_t>(request.time - s.ownedSince) >= 0;
  bool ours = s.textOnOffer && mine && now;
  // Asked of the empty text this window held before the text came (a
  // clipboard manager's request that crossed the change, ICCCM 2.2: the
  // selection as it was at the request's time): a refusal there would make
  // the manager put its last entry back, over the text.
  bool earlier = s.textOnOffer && mine && !now && s.emptySince != XCB_CURRENT_TIME &&
                 static_cast<std::int32_t>(request.time - s.emptySince) >= 0;
  bool converted = false;
  if ((!s.textOnOffer && mine) || earlier)
    converted = ConvertEmptyText(s, request.requestor, request.target, property);
  else if (ours && request.target == s.atoms.multiple)
    converted = request.property != XCB_NONE && ConvertMultiple(s, request.requestor, property);
  else if (ours)
    converted = Convert(s, request.requestor, request.target, property);
  SendSelectionNotify(s, request, converted ? property : XCB_NONE);
}

// The requestor took the last piece: the next one, or the empty one that
// ends the transfer.
void SendNextPiece(Selection& s, xcb_window_t requestor, xcb_atom_t property) {
  auto it = std::find_if(s.transfers.begin(), s.transfers.end(), [&](const Transfer& t) {
    return t.requestor == requestor && t.property == property;
  });
  if (it == s.transfers.end()) return;
  std::size_t count = std::min(s.pieceSize, s.size - it->sent);
  xcb_change_property(s.c, XCB_PROP_MODE_APPEND, requestor, property, it->type, 8,
                      static_cast<std::uint32_t>(count), s.text + it->sent);
  if (count == 0) {
    s.transfers.erase(it);
    if (!HasTransfers(s, requestor)) SelectRequestorEvents(s, requestor, 0);
    return;
  }
  it->sent += count;
  if (s.ending) it->deadline = Clock::now() + kEndGrace;
}

void DropGoneWindow(Selection& s, xcb_window_t requestor) {
  DropTransfers(s, [&](const Transfer& t) { return t.requestor == requestor; }, true);
}

// Once the process must end, each transfer under way has kEndGrace from
// then, renewed by each piece taken; those past it are dropped.
int ExpireTransfers(Selection& s) {
  Clock::time_point now = Clock::now();
  if (s.ending)
    for (Transfer& t : s.transfers)
      if (t.deadline == kNoDeadline) t.deadline = now + kEndGrace;
  DropTransfers(s, [&](const Transfer& t) { return t.deadline <= now; }, false);
  Clock::time_point next = kNoDeadline;
  for (const Transfer& t : s.transfers) next = std::min(next, t.deadline);
  if (next == kNoDeadline) return -1;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
  return static_cast<int>(std::max<decltype(wait)>(wait, 1));
}

}  // namespace cliptee::x11
