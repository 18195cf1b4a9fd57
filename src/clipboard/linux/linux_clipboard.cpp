// Maps the session's openings and its placing onto the clipboard's background processes.
#include "clipboard/linux/linux_clipboard.h"

namespace cliptee {

bool LinuxClipboard::Open() {
  if (started_) return owner_.HolderAlive();
  started_ = true;
  if (owner_.StartHolder()) return true;
  report_(owner_.reason());
  return false;
}

const char* LinuxClipboard::Place(const char* text, std::size_t n) {
  return owner_.Publish(text, n);
}

}  // namespace cliptee
