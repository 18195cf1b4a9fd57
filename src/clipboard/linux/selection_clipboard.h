// A display's clipboard (X11 or Wayland) for the run, held by the background processes.
#pragma once

#include <cstddef>
#include <memory>

#include "clipboard/clipboard_platform.h"
#include "clipboard/linux/clipboard_owner.h"
#include "clipboard/linux/selection_protocol.h"

namespace cliptee {

// Neither protocol has a clipboard lock: taking the clipboard owns it with
// nothing on offer (so it is empty), here or in the holder; placing the
// text hands it to the server.
class SelectionClipboard final : public ClipboardPlatform {
 public:
  // report writes one line on standard error: why the clipboard was not taken.
  SelectionClipboard(const ProtocolKind& kind, std::unique_ptr<SelectionProtocol> connection,
                     void (*report)(const char* line))
      : owner_(kind, std::move(connection)), report_(report) {}

  bool Take() override;
  const char* Place(const char* text, std::size_t n) override;
  bool HeldHere() const override { return owner_.HeldHere(); }
  void Attend() override { owner_.Attend(); }
  void BeforeWait() override { owner_.BeforeWait(); }

 private:
  ClipboardOwner owner_;
  void (*report_)(const char* line);
};

}  // namespace cliptee
