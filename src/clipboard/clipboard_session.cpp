// Drives the clipboard steps in the order other programs see them.
#include "clipboard/clipboard_session.h"

#include <cstring>

namespace cliptee {

void ClipboardSession::Empty() {
  if (!platform_.Take()) throw Failure{FailureKind::Clipboard, kCannotOpenClipboard};
  taken_ = true;
}

void ClipboardSession::Hold() {
  if (!taken_) throw Failure{FailureKind::Clipboard, kCannotOpenClipboard};
  held_ = true;
}

void ClipboardSession::PutText(const char* text) { PutText(text, std::strlen(text)); }

void ClipboardSession::PutText(const char* text, std::size_t size) {
  if (!held_) return;
  // A failure leaves the clipboard as the platform left it: no Release follows it.
  if (const char* failure = platform_.Place(text, size)) throw Failure{FailureKind::Clipboard, failure};
}

void ClipboardSession::Release() { held_ = false; }

}  // namespace cliptee
