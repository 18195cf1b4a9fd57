// The run's one clipboard object: empty, hold, put the text, release.
#pragma once

#include <cstddef>

#include "app/failure.h"
#include "clipboard/clipboard_platform.h"

namespace cliptee {


inline constexpr const char* kCannotOpenClipboard =
    "\xE3\x82\xAF\xE3\x83\xAA\xE3\x83\x83\xE3\x83\x97\xE3\x83\x9C\xE3\x83\xBC"
    "\xE3\x83\x89\xE3\x82\x92\xE9\x96\x8B\xE3\x81\x8F\xE3\x81\x93\xE3\x81\xA8"
    "\xE3\x81\x8C\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93";

// A Failure of kind Clipboard is raised when the clipboard cannot be opened
// or does not take the text; the run does not catch it.
// The platform takes the clipboard in one step, emptied and held: Empty
// takes it, Hold marks it held for PutText, and placing the text lets it
// go, so that Release has nothing left to ask of the platform.
class ClipboardSession {
 public:
  explicit ClipboardSession(ClipboardPlatform& platform) : platform_(platform) {}

  void Empty();
  void Hold();
  void PutText(const char* text);
  // The same, where the caller knows where the text's first NUL stands:
  // text[size] is NUL and no byte before it is, as the collector keeps it.
  void PutText(const char* text, std::size_t size);
  void Release();

  bool held() const { return held_; }

 private:
  ClipboardPlatform& platform_;
  bool taken_ = false;
  bool held_ = false;
};

}  // namespace cliptee
