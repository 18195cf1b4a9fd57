// The clipboards cliptee can use on Linux, and the one choice among them per run.
#pragma once

#include <cstddef>
#include <memory>

#include "clipboard/clipboard_platform.h"

namespace cliptee {

// The clipboard of the run, chosen once, when it is first taken: the first
// row of the table that can be reached (Wayland with data-control, X11, the
// terminal), or the one CLIPTEE_CLIPBOARD names (auto, the default, for the
// table's order). A choice that finds none, or a forced one that cannot be
// reached, is refused with one line naming why; so is an unknown name. A
// display that took the connection and never answered, passed over for a
// later row, is named on a line of its own.
class ChosenClipboard final : public ClipboardPlatform {
 public:
  // report writes one line on standard error.
  explicit ChosenClipboard(void (*report)(const char* line)) : report_(report) {}

  bool Take() override;
  const char* Place(const char* text, std::size_t n) override;
  bool HeldHere() const override { return chosen_ != nullptr && chosen_->HeldHere(); }
  void Attend() override {
    if (chosen_ != nullptr) chosen_->Attend();
  }
  void BeforeWait() override {
    if (chosen_ != nullptr) chosen_->BeforeWait();
  }

 private:
  void (*report_)(const char* line);
  std::unique_ptr<ClipboardPlatform> chosen_;
};

}  // namespace cliptee
