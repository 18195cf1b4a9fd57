// The X11 CLIPBOARD selection: owned (ICCCM 2.1) with an empty text or with the text, and served.
#include "clipboard/x11/x11_selection.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "clipboard/linux/connect_deadline.h"
#include "clipboard/linux/display_phrases.h"
#include "clipboard/x11/x11_connection.h"
#include "clipboard/x11/x11_manager.h"
#include "clipboard/x11/x11_state.h"
#include "clipboard/x11/x11_transfers.h"
#include "common/message_table.h"

namespace cliptee {
namespace x11 {
namespace {

// A SetSelectionOwner is ignored when another client set the owner with a
// later time meanwhile (ICCCM 2.1): the text is offered again this often,
// each time with the server's time anew, before the run counts as refused.
constexpr int kOwnAttempts = 3;

// Whose the clipboard is: ours, another client's (it took the selection
// with a time after ours, so ours was ignored or replaced at once), or not
// known, the connection having failed.
enum class Ownership { Ours, Another, Failed };

Ownership AskOwner(Selection& s) {
  XcbOwned<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
      s.c, xcb_get_selection_owner(s.c, s.atoms.clipboard), nullptr));
  if (!reply) return Ownership::Failed;
  return reply->owner == s.window ? Ownership::Ours : Ownership::Another;
}

bool StillOurs(Selection& s) { return AskOwner(s) == Ownership::Ours; }

// SetSelectionOwner with the server's time, then GetSelectionOwner to see whose it is:
// the request itself has no answer (ICCCM 2.1).
Ownership SetOwner(Selection& s) {
  xcb_timestamp_t time;
  if (!AskServerTime(s, time)) return Ownership::Failed;
  xcb_set_selection_owner(s.c, s.window, s.atoms.clipboard, time);
  Ownership owner = AskOwner(s);
  if (owner == Ownership::Ours) s.ownedSince = time;
  return owner;
}

void HandleEvent(Selection& s, const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7F) {
    case 0: {
      // An error about a requestor's window: it is gone, and so are its pastes.
      auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
      DropGoneWindow(s, error.resource_id);
      return;
    }
    case XCB_SELECTION_REQUEST:
      AnswerSelectionRequest(s, reinterpret_cast<const xcb_selection_request_event_t&>(event));
      return;
    case XCB_PROPERTY_NOTIFY: {
      auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      if (notify.state == XCB_PROPERTY_DELETE) SendNextPiece(s, notify.window, notify.atom);
      return;
    }
    case XCB_DESTROY_NOTIFY:
      DropGoneWindow(s, reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
      return;
    case XCB_SELECTION_CLEAR: {
      // While nothing is on offer there is nothing to lose: the text is
      // offered anew once it is complete.
      auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
      if (!s.textOnOffer || clear.selection != s.atoms.clipboard) return;
      // A clear from before the last acquisition is stale: ask the server.
      // New requests go to the new owner; the pastes under way still get
      // their text (ICCCM 2.3).
      if (!StillOurs(s)) s.ending = true;
      return;
    }
    case XCB_SELECTION_NOTIFY:
      HandleManagerAnswer(s, reinterpret_cast<const xcb_selection_notify_event_t&>(event));
      return;
    default:
      return;
  }
}

// Handles stashed events first, then whatever xcb has already read.
void DrainEvents(Selection& s) {
  while (!s.stash.empty()) {
    XcbOwned<xcb_generic_event_t> event = std::move(s.stash.front());
    s.stash.pop_front();
    HandleEvent(s, *event);
  }
  while (XcbOwned<xcb_generic_event_t> event{xcb_poll_for_event(s.c)}) {
    HandleEvent(s, *event);
    // Handling may have stashed events in turn.
    while (!s.stash.empty()) {
      XcbOwned<xcb_generic_event_t> stashed = std::move(s.stash.front());
      s.stash.pop_front();
      HandleEvent(s, *stashed);
    }
  }
}

}  // namespace
}  // namespace x11

struct X11Selection::State {
  x11::Connection connection;
  x11::Selection s;
};

X11Selection::X11Selection() : state_(std::make_unique<State>()) {}
X11Selection::~X11Selection() = default;

Connected X11Selection::Connect() { return x11::ConnectToDisplay(state_->connection, state_->s); }

std::vector<int> X11Selection::Descriptors() const {
  // Requests already read sit in xcb's queue, in memory: only the socket.
  if (!state_->connection) return {};
  return {xcb_get_file_descriptor(state_->connection.get())};
}

void X11Selection::DropCopy() { x11::DropConnectionCopy(state_->connection); }

bool X11Selection::OwnEmpty() { return Own(nullptr, 0); }

bool X11Selection::Place(const char* text, std::size_t size) { return Own(text, size); }

bool X11Selection::Own(const char* text, std::size_t size) {
  using x11::Ownership;
  x11::Selection& s = state_->s;
  if (!s.textOnOffer && text != nullptr) s.emptySince = s.ownedSince;
  s.text = text;
  s.size = size;
  s.textOnOffer = text != nullptr;
  Ownership owner = x11::SetOwner(s);
  // Nothing on offer: a client that copied after ours has emptied nothing
  // of cliptee's, and the clipboard is taken back with the text at the end.
  if (!s.textOnOffer) return owner != Ownership::Failed;
  for (int attempt = 1; owner == Ownership::Another && attempt < x11::kOwnAttempts; ++attempt)
    owner = x11::SetOwner(s);
  if (owner != Ownership::Ours) return false;
  // Done here, so that the process that goes on to serve has only pastes
  // left to attend to.
  x11::ChoosePropertySizes(s);
  x11::AskManagerToSave(s);
  xcb_flush(s.c);
  return true;
}

// What xcb has read, or can read now, is handled; the answers go out
// before the next read.
void X11Selection::AnswerRequests() {
  x11::Selection& s = state_->s;
  if (xcb_connection_has_error(s.c)) return;
  x11::DrainEvents(s);
  xcb_flush(s.c);
}

void X11Selection::Serve(int endFd) {
  x11::Selection& s = state_->s;
  pollfd fds[2] = {{xcb_get_file_descriptor(s.c), POLLIN, 0}, {endFd, POLLIN, 0}};
  nfds_t count = endFd >= 0 ? 2 : 1;
  for (;;) {
    x11::DrainEvents(s);
    int timeout = x11::ExpireTransfers(s);
    if (s.ending && s.transfers.empty()) {
      // A round trip, so that the last piece's end is carried out: at a hang
      // up the display drops whatever it has not read yet.
      x11::XcbOwned<xcb_get_input_focus_reply_t> synced(
          xcb_get_input_focus_reply(s.c, xcb_get_input_focus(s.c), nullptr));
      return;
    }
    if (xcb_flush(s.c) <= 0) return;
    // While a large piece goes out xcb reads what the server sends meanwhile;
    // those events are queued already and poll would never see them.
    if (x11::XcbOwned<xcb_generic_event_t> queued{xcb_poll_for_queued_event(s.c)}) {
      s.stash.push_back(std::move(queued));
      continue;
    }
    fds[0].revents = fds[1].revents = 0;
    if (poll(fds, count, timeout) < 0 && errno != EINTR) return;
    if (count == 2 && fds[1].revents != 0) return;
  }
}

std::unique_ptr<DisplayProtocol> X11Selection::NewUnconnected() const {
  return std::make_unique<X11Selection>();
}

const char* X11Selection::WhyNot(Connected connected) const {
  static constexpr DisplayPhrases kPhrases = {kX11NotSet, kX11NothingThere, kX11NoAnswer,
                                              kX11NothingThere, kX11NothingThere};
  return PhraseFor(kPhrases, connected);
}

const char* X11Selection::NotOwnerLine() const { return kX11NotOwner; }

}  // namespace cliptee
