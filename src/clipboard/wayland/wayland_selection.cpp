// The Wayland selection: a data-control source (either protocol), owned with nothing or with the text, and its pastes.
#include "clipboard/wayland/wayland_selection.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <vector>

#include "clipboard/linux/connect_deadline.h"
#include "clipboard/linux/display_phrases.h"
#include "common/message_table.h"
#include "clipboard/wayland/data_control.h"
#include "clipboard/wayland/data_control_choice.h"
#include "clipboard/wayland/paste.h"
#include "clipboard/wayland/socket_path.h"

namespace cliptee {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTextTypes[] = {
    "text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT",
};

// A paste whose child could not be started yet is tried again this often.
constexpr auto kStartRetry = std::chrono::milliseconds(200);

}  // namespace

// The selection's state, and what it hears of its device and sources.
struct WaylandState final : DataControlEvents {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  DataControlChoice choice;
  const DataControlProtocol* protocol = nullptr;  // the one the manager was bound with
  wl_proxy* manager = nullptr;
  wl_proxy* device = nullptr;
  wl_proxy* source = nullptr;
  const char* text = nullptr;
  std::size_t size = 0;
  bool cancelled = false;  // another client's selection replaced ours
  bool finished = false;   // the device is of no more use
  bool lost = false;       // the compositor went away or failed us
  std::vector<Paste> pastes;

  WaylandState() = default;
  WaylandState(const WaylandState&) = delete;
  WaylandState& operator=(const WaylandState&) = delete;
  ~WaylandState() { Drop(); }

  // Frees the proxies here only, with no request sent, and closes this
  // process's descriptor of the connection and nothing else.
  void Drop() {
    if (display == nullptr) return;
    for (wl_proxy* proxy : {source, device, manager, reinterpret_cast<wl_proxy*>(seat),
                            reinterpret_cast<wl_proxy*>(registry)})
      if (proxy != nullptr) wl_proxy_destroy(proxy);
    source = nullptr;
    device = nullptr;
    manager = nullptr;
    seat = nullptr;
    registry = nullptr;
    wl_display_disconnect(display);
    display = nullptr;
  }

  void OnSend(wl_proxy* from, int fd) override {
    // Every type offered is the same bytes; with nothing on offer (the
    // empty text held while cliptee reads) each paste gets no bytes, and so
    // does a paste asked of that source after the text replaced it.
    if (text == nullptr || size == 0 || from != source) {
      close(fd);
      return;
    }
    pastes.emplace_back(fd);
  }

  // Only the source on offer now counts: one that a later Own replaced is
  // cancelled too, by our own hand.
  void OnCancelled(wl_proxy* from) override {
    if (from == source) cancelled = true;
  }

  void OnFinished() override { finished = true; }
};

namespace {

using State = WaylandState;

// The protocol of each kind, in DataControlKind's order.
const DataControlProtocol* const kProtocols[] = {&kExtDataControl, &kWlrDataControl};
static_assert(std::size(kProtocols) == std::size(kDataControlGlobals));

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
  auto* s = static_cast<State*>(data);
  // Version 1 is all the selection needs, and every compositor has it.
  if (s->seat == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0)
    s->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  // The manager is bound once every global has been heard of: the
  // compositor may list the preferred one after the other.
  s->choice.Offered(name, interface);
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// The poll timeout until the first deadline, or the next try at a paste
// that could not be started; -1 (block) with neither.
int NextTimeout(const State& s, Clock::time_point now) {
  Clock::time_point next = Paste::kNoDeadline;
  for (const Paste& p : s.pastes) {
    next = std::min(next, p.deadline);
    if (!p.started()) next = std::min(next, now + kStartRetry);
  }
  if (next == Paste::kNoDeadline) return -1;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
  return static_cast<int>(std::max<decltype(wait)>(wait, 0));
}

// A name is looked up in XDG_RUNTIME_DIR. Without that directory, or with a
// path too long for a socket, libwayland would refuse, and say so on
// standard error (the whole path, however long) before the X11 clipboard is
// tried: cliptee's own line says it instead. A socket handed over by
// WAYLAND_SOCKET needs no name.
bool NameLeadsNowhere(const char* name) {
  if (std::getenv("WAYLAND_SOCKET") != nullptr) return false;
  const char* directory = "";
  if (name[0] != '/') {
    directory = std::getenv("XDG_RUNTIME_DIR");
    if (directory == nullptr || directory[0] != '/') return true;
  }
  return !SocketPathFits(directory, name);
}

// The round trip waits without a limit of its own: the deadline's handler
// shuts the socket down once its time is up, and the wait comes back failed.
Connected ConnectAndList(WaylandState& s) {
  s.display = wl_display_connect(nullptr);
  if (s.display == nullptr) return Connected::NothingThere;
  s.registry = wl_display_get_registry(s.display);
  wl_registry_add_listener(s.registry, &kRegistryListener, &s);
  if (wl_display_roundtrip(s.display) < 0) return Connected::NothingThere;
  std::optional<DataControlChoice::Pick> pick = s.choice.Best();
  if (!pick) return Connected::NoDataControl;
  if (s.seat == nullptr) return Connected::NoSeat;
  s.protocol = kProtocols[static_cast<std::size_t>(pick->kind)];
  s.manager = s.protocol->bind(s.registry, pick->name);
  return Connected::Yes;
}

}  // namespace

WaylandSelection::WaylandSelection() : state_(std::make_unique<WaylandState>()) {}
WaylandSelection::~WaylandSelection() = default;

Connected WaylandSelection::Connect() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || name[0] == '\0') return Connected::VariableUnset;
  if (NameLeadsNowhere(name)) return Connected::NothingThere;
  ConnectDeadline deadline;
  Connected reach = ConnectAndList(*state_);
  if (deadline.Expired()) return Connected::NoAnswer;
  return reach;
}

std::vector<int> WaylandSelection::Descriptors() const {
  std::vector<int> fds;
  if (state_->display != nullptr) fds.push_back(wl_display_get_fd(state_->display));
  for (const Paste& p : state_->pastes) fds.push_back(p.fd());
  return fds;
}

void WaylandSelection::DropCopy() { state_->Drop(); }

bool WaylandSelection::OwnEmpty() { return Own(nullptr, 0); }

bool WaylandSelection::Place(const char* text, std::size_t size) { return Own(text, size); }

bool WaylandSelection::Own(const char* text, std::size_t size) {
  WaylandState& s = *state_;
  s.text = text;
  s.size = size;
  s.cancelled = false;
  // Made here, not at the connection, so that a connection made long before
  // hears nothing of other clients' copies meanwhile.
  const DataControlProtocol& p = *s.protocol;
  if (s.device == nullptr) s.device = p.getDevice(s.manager, s.seat, &s);
  // A source is set once; each ownership needs a new one. The one it
  // replaces goes only after, so that the selection is never unset between
  // the two: history tools (clipman) put their last entry back into an
  // unset one.
  wl_proxy* replaced = s.source;
  s.source = p.createSource(s.manager, &s);
  // With nothing on offer the types are offered all the same, each giving
  // zero bytes: an empty text. A selection without a type looks like a lost
  // clipboard to history tools (clipman), which put their last entry back.
  for (const char* type : kTextTypes) p.offer(s.source, type);
  p.setSelection(s.device, s.source);
  if (replaced != nullptr) p.destroySource(replaced);
  // Once the compositor has answered, the selection was ours for every
  // reader. A copy by another client that came right after it (cancelled)
  // is a later writer winning, not a refusal.
  if (wl_display_roundtrip(s.display) < 0) return false;
  return !s.finished;
}

// Reads only what is there already: the connection's descriptor is polled
// without a timeout.
void WaylandSelection::AnswerRequests() {
  WaylandState& s = *state_;
  if (s.lost || s.display == nullptr) return;
  while (wl_display_prepare_read(s.display) != 0) {
    if (wl_display_dispatch_pending(s.display) < 0) {
      s.lost = true;
      return;
    }
  }
  pollfd fd{wl_display_get_fd(s.display), POLLIN, 0};
  if (poll(&fd, 1, 0) > 0) {
    if (wl_display_read_events(s.display) < 0) {
      s.lost = true;
      return;
    }
  } else {
    wl_display_cancel_read(s.display);
  }
  if (wl_display_dispatch_pending(s.display) < 0) s.lost = true;
  // What does not go out now goes with the next call, or with Serve.
  wl_display_flush(s.display);
}

// Once it must end, every paste under way has kEndGrace from now, renewed by
// each take, to finish.
void WaylandSelection::Serve(int endFd) {
  WaylandState& s = *state_;
  std::vector<pollfd> fds;
  bool ending = false;
  for (;;) {
    if (s.finished || s.lost || (endFd < 0 && s.cancelled)) ending = true;
    if (ending)
      for (Paste& p : s.pastes)
        if (p.deadline == Paste::kNoDeadline) p.deadline = Clock::now() + kEndGrace;
    // Pastes that need a child of their own get it here, in the process that serves.
    for (Paste& p : s.pastes)
      if (!p.started()) (void)p.Start(s.text, s.size);
    // The holder has no pastes: it goes as soon as it is of no more use.
    if (ending && (s.pastes.empty() || endFd >= 0)) return;
    fds.clear();
    bool reading = false;
    if (!s.lost) {
      while (!s.lost && wl_display_prepare_read(s.display) != 0)
        if (wl_display_dispatch_pending(s.display) < 0) s.lost = true;
      if (s.lost) continue;
      reading = true;
      short events = POLLIN;
      if (wl_display_flush(s.display) < 0) {
        if (errno != EAGAIN) {
          wl_display_cancel_read(s.display);
          s.lost = true;
          continue;
        }
        // The rest goes out once the compositor has taken what it was sent.
        events |= POLLOUT;
      }
      fds.push_back({wl_display_get_fd(s.display), events, 0});
    }
    std::size_t end = fds.size();
    if (endFd >= 0) fds.push_back({endFd, POLLIN, 0});
    std::size_t first = fds.size();
    // One still without its child is not polled: its reader's descriptor
    // would report a hang-up at once, every time round.
    for (const Paste& p : s.pastes) fds.push_back({p.started() ? p.fd() : -1, p.events(), 0});
    int ready = poll(fds.data(), fds.size(), NextTimeout(s, Clock::now()));
    if (ready < 0 && errno != EINTR) {
      if (reading) wl_display_cancel_read(s.display);
      return;
    }
    if (reading && ready > 0 && (fds[0].revents & ~POLLOUT) != 0) {
      if (wl_display_read_events(s.display) < 0 || wl_display_dispatch_pending(s.display) < 0)
        s.lost = true;
    } else if (reading) {
      wl_display_cancel_read(s.display);
    }
    if (endFd >= 0 && fds[end].revents != 0) return;

    // The pastes that were polled come first; those the dispatch just added wait for the next poll.
    Clock::time_point now = Clock::now();
    std::size_t polled = fds.size() - first;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < s.pastes.size(); ++i) {
      Paste& p = s.pastes[i];
      bool going = true;
      if (i < polled && fds[first + i].revents != 0) going = p.Continue(s.text, s.size, ending);
      if (going && p.deadline <= now) going = false;
      if (!going) continue;
      if (kept != i) s.pastes[kept] = std::move(s.pastes[i]);
      ++kept;
    }
    s.pastes.erase(s.pastes.begin() + static_cast<std::ptrdiff_t>(kept), s.pastes.end());
  }
}

std::unique_ptr<DisplayProtocol> WaylandSelection::NewUnconnected() const {
  return std::make_unique<WaylandSelection>();
}

const char* WaylandSelection::WhyNot(Connected connected) const {
  static constexpr DisplayPhrases kPhrases = {kWaylandNotSet, kWaylandNothingThere,
                                              kWaylandNoAnswer, kNoDataControl, kNoSeat};
  return PhraseFor(kPhrases, connected);
}

const char* WaylandSelection::NotOwnerLine() const { return kWaylandNotOwner; }

}  // namespace cliptee
