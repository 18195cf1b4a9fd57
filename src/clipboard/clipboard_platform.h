// The clipboard operations each platform backend provides to ClipboardSession.
#pragma once

#include <cstddef>

namespace cliptee {

class ClipboardPlatform {
 public:
  virtual ~ClipboardPlatform() = default;

  // Opens the clipboard for this process, in one attempt without waiting.
  // False: refused (another program holds it, or no clipboard is reachable).
  virtual bool Open() = 0;
  // Removes every item; this process becomes the clipboard's owner.
  virtual void EmptyItems() = 0;
  virtual void Close() = 0;

  // While open: builds the item from text[0..n] (the n bytes and their NUL),
  // empties the clipboard once more and hands the item over. Returns nullptr
  // when the clipboard took it, or else one line naming what failed.
  virtual const char* Place(const char* text, std::size_t n) = 0;
};

}  // namespace cliptee
