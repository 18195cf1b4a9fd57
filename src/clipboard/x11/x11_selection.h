// The X11 CLIPBOARD selection as a Linux clipboard protocol.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "clipboard/linux/selection_protocol.h"

namespace cliptee {

// Connects to $DISPLAY and owns CLIPBOARD from a window of its own. The text
// goes out as UTF8_STRING, STRING, TEXT, text/plain and
// text/plain;charset=utf-8 (with TARGETS, TIMESTAMP and MULTIPLE), by INCR
// above a quarter of the largest request or 400,000 bytes, to several
// requestors at once. Once it owns a text that fits one property it offers it to a
// clipboard manager (SAVE_TARGETS on CLIPBOARD_MANAGER); serving, it ends
// once the manager has saved it, having taken a text target first.
class X11Selection final : public SelectionProtocol {
 public:
  X11Selection();
  ~X11Selection() override;
  X11Selection(const X11Selection&) = delete;
  X11Selection& operator=(const X11Selection&) = delete;

  Reach Connect() override;
  std::vector<int> Descriptors() const override;
  void Forsake() override;
  bool Own(const char* text, std::size_t size) override;
  void Attend() override;
  void Serve(int endFd) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

extern const ProtocolKind kX11Kind;

}  // namespace cliptee
