// The X11 connection: the display, our window, the atoms, the server's time, the size of a property.
#pragma once

#include <xcb/xcb.h>

#include <memory>

#include "clipboard/linux/display_protocol.h"
#include "clipboard/x11/x11_state.h"

namespace cliptee::x11 {

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// Connects to $DISPLAY, makes the window that owns the selection and
// interns the atoms, all within kConnectPatience; s.c is the connection's.
[[nodiscard]] Connected ConnectToDisplay(Connection& connection, Selection& s);
// Lets go of this process's copy of the connection without a word to the
// display: the socket stays open for the process that goes on with it.
void DropConnectionCopy(Connection& connection);
// The server's current time (ICCCM 2.1); the events read meanwhile go to
// s.stash. False once the connection has failed.
[[nodiscard]] bool AskServerTime(Selection& s, xcb_timestamp_t& time);
// Sets s.pieceSize and s.largestProperty for s.size bytes of text.
void ChoosePropertySizes(Selection& s);

}  // namespace cliptee::x11
