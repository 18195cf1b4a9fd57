// The X11 CLIPBOARD selection as cliptee's clipboard.
#pragma once

#include <cstddef>

#include "clipboard/clipboard_platform.h"

namespace cliptee {

// The X11 CLIPBOARD selection, served by a background process that outlives
// cliptee. The first Open starts that process, which connects to $DISPLAY
// and owns the selection with nothing to offer (the clipboard is empty); Place
// streams the text to it and returns once it owns the selection with the text.
// X11 has no clipboard lock: Close does nothing.
class X11Clipboard final : public ClipboardPlatform {
 public:
  X11Clipboard();
  ~X11Clipboard() override;
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  bool Open() override;
  void EmptyItems() override;
  void Close() override;
  const char* Place(const char* text, std::size_t n) override;

 private:
  bool StartServer();
  bool ServerAlive() const;

  bool started_ = false;
  int textFd_ = -1;    // cliptee -> server: length, then the text
  int statusFd_ = -1;  // server -> cliptee: one byte per step
};

}  // namespace cliptee
