// The Wayland clipboard (data-control: the standard protocol, else wlroots' own) as a Linux clipboard protocol.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "clipboard/linux/display_protocol.h"

namespace cliptee {

struct WaylandState;

// Connects to $WAYLAND_DISPLAY and sets the first seat's selection to a
// source of its own, which offers the text as text/plain;charset=utf-8,
// text/plain, UTF8_STRING, STRING and TEXT, all with the same bytes. Every
// paste is written without blocking the others, and without touching the
// flags of the description its reader passed.
class WaylandSelection final : public DisplayProtocol {
 public:
  WaylandSelection();
  ~WaylandSelection() override;
  WaylandSelection(const WaylandSelection&) = delete;
  WaylandSelection& operator=(const WaylandSelection&) = delete;

  std::unique_ptr<DisplayProtocol> NewUnconnected() const override;
  Connected Connect() override;
  const char* WhyNot(Connected connected) const override;
  const char* NotOwnerLine() const override;
  std::vector<int> Descriptors() const override;
  void DropCopy() override;
  bool OwnEmpty() override;
  bool Place(const char* text, std::size_t size) override;
  void AnswerRequests() override;
  void Serve(int endFd) override;

 private:
  // Sets the selection to a source of its own: with text[0..size) on
  // offer, or, with text null, with an empty text.
  bool Own(const char* text, std::size_t size);

  std::unique_ptr<WaylandState> state_;
};


}  // namespace cliptee
