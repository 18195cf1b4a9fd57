// Drives the clipboard steps in the order other programs see them.
#include "clipboard/clipboard_session.h"

#include <cstring>

namespace cliptee {

void ClipboardSession::Empty() {
  if (!platform_.Open()) throw ClipboardFailure{kCannotOpenClipboard};
  platform_.EmptyItems();
  platform_.Close();
}

void ClipboardSession::Hold() {
  if (!platform_.Open()) throw ClipboardFailure{kCannotOpenClipboard};
  held_ = true;
}

void ClipboardSession::PutText(const char* text) {
  if (!held_) return;
  // A failure leaves the clipboard open and empty: no Release follows it.
  if (const char* failure = platform_.Place(text, std::strlen(text)))
    throw ClipboardFailure{failure};
}

void ClipboardSession::Release() {
  if (!held_) return;
  platform_.Close();
  held_ = false;
}

}  // namespace cliptee
