// What each clipboard backend does for the run: take the clipboard, place the text.
#pragma once

#include <cstddef>

namespace cliptee {

class ClipboardPlatform {
 public:
  virtual ~ClipboardPlatform() = default;

  // Takes the clipboard for the run, each opening in one attempt without
  // waiting: from here on it holds nothing of what it held, and where the
  // system has a hold, other programs cannot open it until the text is
  // placed. False: refused (another program holds it, or no clipboard can
  // be reached); what was refused is the backend's to report.
  [[nodiscard]] virtual bool Take() = 0;

  // While taken: places text[0..n] (the n bytes and their NUL) as the
  // clipboard's one item, and lets the clipboard go. nullptr when the
  // clipboard took it, or else one line naming what failed; the clipboard
  // then stays as the failure left it.
  [[nodiscard]] virtual const char* Place(const char* text, std::size_t n) = 0;

  // Where the system has no hold, this process may hold the clipboard
  // itself while it reads; it then answers other programs between reads.
  // True while it does: the process must not wait without BeforeWait.
  virtual bool HeldHere() const { return false; }
  // While held here, between reads that do not wait: answers what other
  // programs asked of the clipboard meanwhile, without waiting.
  virtual void Attend() {}
  // Before the process waits (for input, for its reader): the hold goes
  // elsewhere, or is let go; the run goes on either way.
  virtual void BeforeWait() {}
};

}  // namespace cliptee
