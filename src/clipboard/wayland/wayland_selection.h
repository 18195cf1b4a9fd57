// The Wayland clipboard (wlroots data-control) as a Linux clipboard protocol.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "clipboard/linux/selection_protocol.h"

namespace cliptee {

struct WaylandState;

// Connects to $WAYLAND_DISPLAY and sets the first seat's selection to a
// source of its own, which offers the text as text/plain;charset=utf-8,
// text/plain, UTF8_STRING, STRING and TEXT, all with the same bytes. Every
// paste is written without blocking the others, and without touching the
// flags of the description its reader passed.
class WaylandSelection final : public SelectionProtocol {
 public:
  WaylandSelection();
  ~WaylandSelection() override;
  WaylandSelection(const WaylandSelection&) = delete;
  WaylandSelection& operator=(const WaylandSelection&) = delete;

  Reach Connect() override;
  std::vector<int> Descriptors() const override;
  void Forsake() override;
  bool Own(const char* text, std::size_t size) override;
  void Attend() override;
  void Serve(int endFd) override;

 private:
  std::unique_ptr<WaylandState> state_;
};

extern const ProtocolKind kWaylandKind;

}  // namespace cliptee
