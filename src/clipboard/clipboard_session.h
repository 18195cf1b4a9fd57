// The run's one clipboard object: empty, hold, put the text, release.
#pragma once

#include <cstddef>
#include <memory>

#include "clipboard/clipboard_backend.h"
#include "common/failure.h"
#include "common/hold_keeper.h"
#include "common/message_sink.h"

namespace cliptee {

// Creating it touches no clipboard. The backend is chosen at Empty, which
// takes the clipboard in one step, emptied and held; Hold marks it held for
// PutText; placing the text lets it go, so that Release has nothing left to
// ask of the backend. A failure is thrown as a Failure of kind Clipboard and
// not caught by the run.
class ClipboardSession {
 public:
  ClipboardSession(ClipboardChoice& choice, MessageSink& messages)
      : choice_(choice), messages_(messages) {}

  void Empty();
  void Hold();
  void PutText(const char* text);
  // The same, where text[size] is NUL and no byte before it is, as the
  // collector keeps it: 8 MiB need not be searched for the NUL.
  void PutText(const char* text, std::size_t size);
  void Release();

  bool held() const { return held_; }
  // While held: what the run's reads and writes owe a hold in this process;
  // null where there is none.
  HoldKeeper* Keeper() const { return held_ ? backend_->Keeper() : nullptr; }

 private:
  ClipboardChoice& choice_;
  MessageSink& messages_;
  std::unique_ptr<ClipboardBackend> backend_;
  bool held_ = false;
};

}  // namespace cliptee
