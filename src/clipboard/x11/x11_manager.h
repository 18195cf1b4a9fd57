// The X11 hand-off to a clipboard manager: SAVE_TARGETS asked, and whether the manager took the text.
#pragma once

#include <xcb/xcb.h>

#include "clipboard/x11/x11_state.h"

namespace cliptee::x11 {

// Asks a clipboard manager, if one runs, to save the text on offer.
void AskManagerToSave(Selection& s);
// A text target converted for requestor: counted while a manager's answer
// is awaited.
void NoteTextTaker(Selection& s, xcb_window_t requestor);
// A SelectionNotify: if it is the manager's answer to ours, s.ending once
// the manager has the text.
void HandleManagerAnswer(Selection& s, const xcb_selection_notify_event_t& notify);

}  // namespace cliptee::x11
