// Maps taking the clipboard and placing the text onto its background processes.
#include "clipboard/linux/selection_clipboard.h"

namespace cliptee {

bool SelectionClipboard::Take() {
  if (owner_.Hold()) return true;
  report_(owner_.reason());
  return false;
}

const char* SelectionClipboard::Place(const char* text, std::size_t n) {
  return owner_.Publish(text, n);
}

}  // namespace cliptee
