// The X11 CLIPBOARD selection as a Linux clipboard protocol.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "clipboard/linux/display_protocol.h"

namespace cliptee {

// Connects to $DISPLAY and owns CLIPBOARD from a window of its own. The text
// goes out as UTF8_STRING, STRING, TEXT, text/plain and
// text/plain;charset=utf-8 (with TARGETS, TIMESTAMP and MULTIPLE), by INCR
// above a quarter of the largest request or 400,000 bytes, to several
// requestors at once. Once it owns a text that fits one property it offers it to a
// clipboard manager (SAVE_TARGETS on CLIPBOARD_MANAGER); serving, it ends
// once the manager has saved it, having taken a text target first.
// Here the ownership and the serve loop; beside it x11_connection (the
// connection and the server's time), x11_transfers (the pastes) and
// x11_manager (the hand-off to a clipboard manager), over x11_state.
class X11Selection final : public DisplayProtocol {
 public:
  X11Selection();
  ~X11Selection() override;
  X11Selection(const X11Selection&) = delete;
  X11Selection& operator=(const X11Selection&) = delete;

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
  // Makes this client the clipboard's owner: with text[0..size) on offer,
  // or, with text null, with an empty text.
  bool Own(const char* text, std::size_t size);

  struct State;
  std::unique_ptr<State> state_;
};


}  // namespace cliptee
