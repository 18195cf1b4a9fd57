// The state the X11 selection's files share: the connection's, the atoms, the pastes under way.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

namespace cliptee::x11 {

// Replies and events from xcb are malloc'ed and handed to the caller.
struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};
template <typename T>
using XcbOwned = std::unique_ptr<T, FreeDeleter>;

using Clock = std::chrono::steady_clock;
constexpr auto kNoDeadline = Clock::time_point::max();

struct Atoms {
  xcb_atom_t clipboard, targets, timestamp, utf8, text, plain, plainUtf8, incr, multiple, atomPair;
  xcb_atom_t clipboardManager, saveTargets;
  // Properties on our own window: the zero-length append that tells the
  // server's time, and the list of targets a clipboard manager is to save.
  xcb_atom_t timeProperty, saveTargetsProperty;
  // The property wlroots' and weston's Xwayland bridge asks into.
  xcb_atom_t wlSelection;
};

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
  xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
  // When this window took the clipboard with nothing on offer, before the
  // text: a request of that time is answered as the clipboard was then.
  xcb_timestamp_t emptySince = XCB_CURRENT_TIME;
  // Without a text on offer the clipboard holds an empty text.
  bool textOnOffer = false;
  const char* text = nullptr;
  std::size_t size = 0;
  // The largest text sent in one property, and the size of each INCR piece.
  std::size_t pieceSize = 0;
  // The largest text that one property of the largest request carries.
  std::size_t largestProperty = 0;
  std::vector<Transfer> transfers;
  // A clipboard manager was asked to save the text and has not answered:
  // the clients that converted a text target meanwhile, each as the part of
  // its windows' ids that names the client (the id without the server's
  // resource-id-mask).
  bool awaitingManager = false;
  std::vector<std::uint32_t> textTakers;
  // Another client owns the clipboard now, or a clipboard manager has saved
  // the text: the process ends once the transfers under way are done.
  bool ending = false;
};

}  // namespace cliptee::x11
