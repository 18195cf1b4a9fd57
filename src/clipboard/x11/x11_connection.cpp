// The X11 connection, made within a deadline: window, atoms, server time (ICCCM 2.1), request sizes.
#include "clipboard/x11/x11_connection.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "clipboard/linux/connect_deadline.h"
#include "posix/unique_fd.h"

namespace cliptee::x11 {
namespace {

// The largest text sent in one property, and the size of each INCR piece:
// Tk reads at most 400,000 bytes of a property and fails a larger one
// ("selection property too large"). As large as that, since each piece
// costs the paste a round of events: with 256 KiB pieces xclip took an
// eighth longer to paste 8 MiB.
constexpr std::size_t kLargestPiece = 400000;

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
      {"CLIPTEE_TIME", &atoms.timeProperty},
      {"MULTIPLE", &atoms.multiple},
      {"ATOM_PAIR", &atoms.atomPair},
      {"CLIPBOARD_MANAGER", &atoms.clipboardManager},
      {"SAVE_TARGETS", &atoms.saveTargets},
      {"CLIPTEE_SAVE", &atoms.saveTargetsProperty},
      {"_WL_SELECTION", &atoms.wlSelection},
  };
  // Every request first, then every reply: one round trip for them all.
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

// Checked, but not waited for here: its outcome is known, with no round
// trip of its own, once the atoms sent after it are answered.
xcb_void_cookie_t CreateWindow(Selection& s, const xcb_screen_t& screen) {
  s.window = xcb_generate_id(s.c);
  std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  return xcb_create_window_checked(s.c, XCB_COPY_FROM_PARENT, s.window, screen.root, 0, 0, 1, 1,
                                   0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                   XCB_CW_EVENT_MASK, &mask);
}

const xcb_screen_t* FindScreen(xcb_connection_t* c, int screenNumber) {
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  return screens.rem > 0 ? screens.data : nullptr;
}

// The connection, the window and the atoms, in one round trip after the setup.
Connected ConnectAndCreateWindow(Connection& connection, Selection& s) {
  int screenNumber = 0;
  connection.reset(xcb_connect(nullptr, &screenNumber));
  s.c = connection.get();
  if (xcb_connection_has_error(s.c)) return Connected::NothingThere;
  const xcb_screen_t* screen = FindScreen(s.c, screenNumber);
  if (screen == nullptr) return Connected::NothingThere;
  xcb_void_cookie_t window = CreateWindow(s, *screen);
  if (!InternAtoms(s.c, s.atoms)) return Connected::NothingThere;
  XcbOwned<xcb_generic_error_t> error(xcb_request_check(s.c, window));
  return error ? Connected::NothingThere : Connected::Yes;
}

}  // namespace

// xcb_connect waits for the server's setup reply, and the atoms for their
// replies, each without a limit of its own: the deadline's handler shuts the
// socket down once its time is up, and the wait comes back failed.
Connected ConnectToDisplay(Connection& connection, Selection& s) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return Connected::VariableUnset;
  ConnectDeadline deadline;
  Connected connected = ConnectAndCreateWindow(connection, s);
  if (deadline.Expired()) return Connected::NoAnswer;
  return connected;
}

void DropConnectionCopy(Connection& connection) {
  if (!connection) return;
  // xcb_disconnect shuts the socket down for every process that holds it
  // (shutdown(2) inside, not only close): it gets /dev/null in its place
  // and frees the rest. The suite shows it should that ever change: the
  // holder and the server serve on after cliptee has dropped its copy.
  int fd = xcb_get_file_descriptor(connection.get());
  UniqueFd null(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null) {
    dup2(null.get(), fd);
    connection.reset();
  } else {
    // Without a stand-in the connection is left to the process's end.
    (void)connection.release();
  }
}

// A zero-length append to our own window yields a PropertyNotify that carries
// the server's current time: the one honest timestamp for SetSelectionOwner
// (ICCCM 2.1: never CurrentTime).
bool AskServerTime(Selection& s, xcb_timestamp_t& time) {
  xcb_change_property(s.c, XCB_PROP_MODE_APPEND, s.window, s.atoms.timeProperty, XCB_ATOM_STRING,
                      8, 0, nullptr);
  xcb_flush(s.c);
  for (;;) {
    XcbOwned<xcb_generic_event_t> event(xcb_wait_for_event(s.c));
    if (!event) return false;
    if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
      auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
      if (notify->window == s.window && notify->atom == s.atoms.timeProperty) {
        time = notify->time;
        return true;
      }
    }
    s.stash.push_back(std::move(event));
  }
}

// A quarter of the largest request, as other selection owners do, but no
// more than a requestor takes in one read: Tk asks for 400,000 bytes at a
// time, xsel for 4,000,000, and neither for the rest. Above it, INCR, but
// for a bridge that reads a property whole. Asked only for the text, not
// while nothing is on offer.
// A text within a quarter of the largest request without BIG-REQUESTS (the
// maximum-request-length of the connection setup) goes in one property
// whatever that extension allows: asking for it would cost two round trips
// for nothing.
void ChoosePropertySizes(Selection& s) {
  // The lengths count 4-byte units, so in bytes a quarter of one is the count itself.
  std::size_t plain = xcb_get_setup(s.c)->maximum_request_length;
  if (s.size <= plain) {
    s.pieceSize = std::min(plain, kLargestPiece);
    s.largestProperty = s.pieceSize;
    return;
  }
  std::size_t largest = xcb_get_maximum_request_length(s.c);
  s.pieceSize = std::min(largest, kLargestPiece);
  // ChangeProperty's 24 bytes, and BIG-REQUESTS' 4 more for the length.
  constexpr std::size_t kChangePropertyHeader = 28;
  s.largestProperty = std::max(4 * largest, kChangePropertyHeader) - kChangePropertyHeader;
}

}  // namespace cliptee::x11
