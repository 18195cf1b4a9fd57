// The Wayland selection: a data-control source, owned with nothing or with the text, and its pastes.
#include "clipboard/wayland/wayland_selection.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data-control-client.h"

namespace cliptee {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTextTypes[] = {
    "text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT",
};

// One paste under way: the text written to the reader's pipe as it drains.
struct Paste {
  int fd;
  std::size_t sent;
  Clock::time_point deadline;
};

}  // namespace

struct WaylandState {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
  zwlr_data_control_device_v1* device = nullptr;
  zwlr_data_control_source_v1* source = nullptr;
  const char* text = nullptr;
  std::size_t size = 0;
  bool cancelled = false;  // another client's selection replaced ours
  bool finished = false;   // the device is of no more use
  std::vector<Paste> pastes;

  ~WaylandState() {
    for (const Paste& p : pastes) close(p.fd);
    Drop();
  }

  // Frees the proxies here only, with no request sent, and closes this
  // process's descriptor of the connection and nothing else.
  void Drop() {
    if (display == nullptr) return;
    for (wl_proxy* proxy :
         {reinterpret_cast<wl_proxy*>(source), reinterpret_cast<wl_proxy*>(device),
          reinterpret_cast<wl_proxy*>(manager), reinterpret_cast<wl_proxy*>(seat),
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
};

namespace {

using State = WaylandState;

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
  auto* s = static_cast<State*>(data);
  // Version 1 of each is all the selection needs, and every compositor has it.
  if (s->seat == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
    s->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (s->manager == nullptr &&
             std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
    s->manager = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
  }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnDataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}

// Other clients' offers are never read: each is let go as soon as it is named.
void OnSelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  if (offer != nullptr) zwlr_data_control_offer_v1_destroy(offer);
}

void OnFinished(void* data, zwlr_data_control_device_v1*) {
  static_cast<State*>(data)->finished = true;
}

void OnPrimarySelection(void*, zwlr_data_control_device_v1*,
                        zwlr_data_control_offer_v1* offer) {
  if (offer != nullptr) zwlr_data_control_offer_v1_destroy(offer);
}

const zwlr_data_control_device_v1_listener kDeviceListener = {
    OnDataOffer, OnSelection, OnFinished, OnPrimarySelection};

void OnSend(void* data, zwlr_data_control_source_v1*, const char*, std::int32_t fd) {
  auto* s = static_cast<State*>(data);
  // Every type offered is the same bytes; a source with nothing to offer
  // should never be asked, and answers with no bytes.
  if (s->text == nullptr || s->size == 0 ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    close(fd);
    return;
  }
  s->pastes.push_back({fd, 0, Clock::now() + kStallLimit});
}

void OnCancelled(void* data, zwlr_data_control_source_v1*) {
  static_cast<State*>(data)->cancelled = true;
}

const zwlr_data_control_source_v1_listener kSourceListener = {OnSend, OnCancelled};

// Writes what the reader's pipe takes now; false when the paste is over,
// written whole or given up.
bool Continue(const State& s, Paste& p) {
  for (;;) {
    ssize_t n = write(p.fd, s.text + p.sent, s.size - p.sent);
    if (n > 0) {
      p.sent += static_cast<std::size_t>(n);
      p.deadline = Clock::now() + kStallLimit;
      if (p.sent == s.size) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full pipe waits for the next poll; any other failure ends the paste.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// The poll timeout until the first deadline; -1 (block) with no paste.
int NextTimeout(const State& s, Clock::time_point now) {
  if (s.pastes.empty()) return -1;
  Clock::time_point next = s.pastes.front().deadline;
  for (const Paste& p : s.pastes) next = std::min(next, p.deadline);
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
  return static_cast<int>(std::max<decltype(wait)>(wait, 0));
}

}  // namespace

WaylandSelection::WaylandSelection() : state_(std::make_unique<WaylandState>()) {}
WaylandSelection::~WaylandSelection() = default;

Reach WaylandSelection::Connect() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || name[0] == '\0') return Reach::NotSet;
  WaylandState& s = *state_;
  s.display = wl_display_connect(nullptr);
  if (s.display == nullptr) return Reach::Unreachable;
  s.registry = wl_display_get_registry(s.display);
  wl_registry_add_listener(s.registry, &kRegistryListener, &s);
  if (wl_display_roundtrip(s.display) < 0) return Reach::Unreachable;
  if (s.seat == nullptr || s.manager == nullptr) return Reach::NoDataControl;
  return Reach::Reached;
}

int WaylandSelection::Descriptor() const {
  return state_->display != nullptr ? wl_display_get_fd(state_->display) : -1;
}

void WaylandSelection::Forsake() { state_->Drop(); }

bool WaylandSelection::Own(const char* text, std::size_t size) {
  WaylandState& s = *state_;
  s.text = text;
  s.size = size;
  s.cancelled = false;
  // Made here, not at the connection, so that a connection made long before
  // hears nothing of other clients' copies meanwhile.
  if (s.device == nullptr) {
    s.device = zwlr_data_control_manager_v1_get_data_device(s.manager, s.seat);
    zwlr_data_control_device_v1_add_listener(s.device, &kDeviceListener, &s);
  }
  // A source is set once; each ownership needs a new one.
  if (s.source != nullptr) zwlr_data_control_source_v1_destroy(s.source);
  s.source = zwlr_data_control_manager_v1_create_data_source(s.manager);
  zwlr_data_control_source_v1_add_listener(s.source, &kSourceListener, &s);
  if (text != nullptr)
    for (const char* type : kTextTypes) zwlr_data_control_source_v1_offer(s.source, type);
  zwlr_data_control_device_v1_set_selection(s.device, s.source);
  // Once the compositor has answered, the selection is ours for every reader.
  if (wl_display_roundtrip(s.display) < 0) return false;
  return !s.cancelled && !s.finished;
}

void WaylandSelection::Serve(int endFd) {
  WaylandState& s = *state_;
  std::vector<pollfd> fds;
  for (;;) {
    if (s.finished) return;
    if (endFd < 0 && s.cancelled && s.pastes.empty()) return;
    while (wl_display_prepare_read(s.display) != 0)
      if (wl_display_dispatch_pending(s.display) < 0) return;
    short events = POLLIN;
    if (wl_display_flush(s.display) < 0) {
      if (errno != EAGAIN) {
        wl_display_cancel_read(s.display);
        return;
      }
      // The rest goes out once the compositor has taken what it was sent.
      events |= POLLOUT;
    }
    fds.assign(1, {wl_display_get_fd(s.display), events, 0});
    if (endFd >= 0) fds.push_back({endFd, POLLIN, 0});
    std::size_t first = fds.size();
    for (const Paste& p : s.pastes) fds.push_back({p.fd, POLLOUT, 0});
    int ready = poll(fds.data(), fds.size(), NextTimeout(s, Clock::now()));
    if (ready < 0 && errno != EINTR) {
      wl_display_cancel_read(s.display);
      return;
    }
    if (ready > 0 && (fds[0].revents & ~POLLOUT) != 0) {
      if (wl_display_read_events(s.display) < 0) return;
      if (wl_display_dispatch_pending(s.display) < 0) return;
    } else {
      wl_display_cancel_read(s.display);
    }
    if (endFd >= 0 && fds[1].revents != 0) return;

    // The pastes that were polled come first; those the dispatch just added wait for the next poll.
    Clock::time_point now = Clock::now();
    std::size_t polled = fds.size() - first;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < s.pastes.size(); ++i) {
      Paste& p = s.pastes[i];
      bool going = true;
      if (i < polled && fds[first + i].revents != 0) going = Continue(s, p);
      if (going && p.deadline <= now) going = false;
      if (going) {
        s.pastes[kept++] = p;
      } else {
        close(p.fd);
      }
    }
    s.pastes.resize(kept);
  }
}

}  // namespace cliptee
