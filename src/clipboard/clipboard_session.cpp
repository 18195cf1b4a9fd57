// Drives the clipboard steps in the order other programs see them.
#include "clipboard/clipboard_session.h"

#include <cstring>

namespace cliptee {

void ClipboardSession::Empty() {
  if (!platform_.Take()) throw ClipboardFailure{kCannotOpenClipboard};
  taken_ = true;
}

void ClipboardSession::Hold() {
  if (!taken_) throw ClipboardFailure{kCannotOpenClipboard};
  held_ = true;
}

void ClipboardSession::PutText(const char* text) {
  if (!held_) return;
  // A failure leaves the clipboard as the platform left it: no Release follows it.
  if (const char* failure = platform_.Place(text, std::strlen(text)))
    throw ClipboardFailure{failure};
}

void ClipboardSession::Release() { held_ = false; }

}  // namespace cliptee
