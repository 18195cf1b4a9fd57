// The X11 hand-off to a clipboard manager: SAVE_TARGETS (ICCCM 2.2, freedesktop.org ClipboardManager).
#include "clipboard/x11/x11_manager.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace cliptee::x11 {
namespace {

// The clients that converted a text target while a clipboard manager had
// yet to answer: more than a few are pastes by others, not the manager.
constexpr std::size_t kMostTextTakers = 16;

// The X server hands every client the same resource-id-mask, each with a
// base of its own: the bits outside it tell whose a window is.
std::uint32_t ClientOf(const Selection& s, xcb_window_t window) {
  return window & ~xcb_get_setup(s.c)->resource_id_mask;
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
      s.c, xcb_get_selection_owner(s.c, s.atoms.clipboardManager), nullptr));
  if (!reply || reply->owner == XCB_NONE) return false;
  std::uint32_t manager = ClientOf(s, reply->owner);
  return std::find(s.textTakers.begin(), s.textTakers.end(), manager) != s.textTakers.end();
}

}  // namespace

// So that no process of ours has to stay for the text. With no manager the
// display answers None at once; a manager that never answers leaves us
// serving. Only a text that goes in one property is offered: a manager that
// pulls a larger one by INCR takes the clipboard before it has the text and
// refuses pastes meanwhile (xfsettingsd), so that a paste right after
// cliptee would get nothing.
void AskManagerToSave(Selection& s) {
  if (s.size > s.pieceSize) return;
  const Atoms& a = s.atoms;
  const xcb_atom_t save[] = {a.utf8, XCB_ATOM_STRING, a.plainUtf8, a.plain};
  xcb_change_property(s.c, XCB_PROP_MODE_REPLACE, s.window, a.saveTargetsProperty, XCB_ATOM_ATOM,
                      32, static_cast<std::uint32_t>(std::size(save)), save);
  xcb_convert_selection(s.c, s.window, a.clipboardManager, a.saveTargets, a.saveTargetsProperty,
                        s.ownedSince);
  s.awaitingManager = true;
  s.textTakers.clear();
}

void NoteTextTaker(Selection& s, xcb_window_t requestor) {
  if (!s.awaitingManager) return;
  std::uint32_t client = ClientOf(s, requestor);
  if (std::find(s.textTakers.begin(), s.textTakers.end(), client) != s.textTakers.end()) return;
  if (s.textTakers.size() < kMostTextTakers) s.textTakers.push_back(client);
}

void HandleManagerAnswer(Selection& s, const xcb_selection_notify_event_t& notify) {
  // Only the answer to our own request, which carries its time (ICCCM
  // 2.2): window ids are reused, and a manager's late answer to an
  // earlier run's server may reach this one.
  if (!s.textOnOffer || !s.awaitingManager || notify.requestor != s.window ||
      notify.selection != s.atoms.clipboardManager || notify.target != s.atoms.saveTargets ||
      notify.time != s.ownedSince)
    return;
  // A refusal, or a save without the text, leaves the text to us.
  if (notify.property != XCB_NONE && ManagerTookText(s)) s.ending = true;
  s.awaitingManager = false;
  s.textTakers.clear();
}

}  // namespace cliptee::x11
