// The clipboards a run can use on Linux, and the one choice among them.
#pragma once

#include <memory>

#include "clipboard/clipboard_backend.h"

namespace cliptee {

// The first row of the table that can be reached (Wayland with
// data-control, X11, the terminal), or the one CLIPTEE_CLIPBOARD names
// (auto, the default, for the table's order). A choice that finds none, or
// a forced one that cannot be reached, is refused with one line naming why;
// so is an unknown name. A display that took the connection and never
// answered, passed over for a later row, is named on a line of its own.
class LinuxClipboardChoice final : public ClipboardChoice {
 public:
  std::unique_ptr<ClipboardBackend> Choose(MessageSink& messages) override;
  const char* Usage() const override;
};

}  // namespace cliptee
