// The Linux clipboard behind the session's four steps: X11 or Wayland, chosen at the first opening.
#pragma once

#include <cstddef>

#include "clipboard/clipboard_platform.h"
#include "clipboard/linux/clipboard_owner.h"

namespace cliptee {

// Neither protocol has a clipboard lock: the first Open starts the holder
// (the clipboard is then owned with nothing on offer, that is empty), the
// second only asks whether it still holds it; emptying and closing have
// nothing left to do. Place hands the text to the server.
class LinuxClipboard final : public ClipboardPlatform {
 public:
  // report writes one line on standard error: why a first opening failed.
  explicit LinuxClipboard(void (*report)(const char* line)) : report_(report) {}

  bool Open() override;
  void EmptyItems() override {}
  void Close() override {}
  const char* Place(const char* text, std::size_t n) override;

 private:
  void (*report_)(const char* line);
  ClipboardOwner owner_;
  bool started_ = false;
};

}  // namespace cliptee
