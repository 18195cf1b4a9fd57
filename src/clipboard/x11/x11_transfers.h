// The X11 pastes: each SelectionRequest answered, and the INCR transfers under way.
#pragma once

#include <xcb/xcb.h>

#include "clipboard/x11/x11_state.h"

namespace cliptee::x11 {

// Converts what a requestor asked for into its property and tells it with
// a SelectionNotify: the text, an empty text while none is on offer, or a
// refusal.
void AnswerSelectionRequest(Selection& s, const xcb_selection_request_event_t& request);
// The requestor deleted a property: an INCR transfer's next piece, if the
// property is one of ours.
void SendNextPiece(Selection& s, xcb_window_t requestor, xcb_atom_t property);
// The requestor's window is gone, and with it its transfers.
void DropGoneWindow(Selection& s, xcb_window_t requestor);
// Drops the transfers past their deadline; the poll timeout until the next
// one, -1 (block) with none.
[[nodiscard]] int ExpireTransfers(Selection& s);

}  // namespace cliptee::x11
