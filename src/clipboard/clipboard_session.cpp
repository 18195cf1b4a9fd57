// Drives the clipboard steps in the order other programs see them.
#include "clipboard/clipboard_session.h"

#include <cstring>

#include "common/message_table.h"

namespace cliptee {

void ClipboardSession::Empty() {
  backend_ = choice_.Choose(messages_);
  backend_->Claim();
}

void ClipboardSession::Hold() {
  if (backend_ == nullptr) throw Failure::Clipboard(kCannotOpenClipboard);
  held_ = true;
}

void ClipboardSession::PutText(const char* text) { PutText(text, std::strlen(text)); }

void ClipboardSession::PutText(const char* text, std::size_t size) {
  if (!held_) return;
  // A failure leaves the clipboard as the backend left it: no Release follows it.
  backend_->Place(text, size);
}

void ClipboardSession::Release() { held_ = false; }

}  // namespace cliptee
