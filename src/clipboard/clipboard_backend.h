// One clipboard the text can go to, and the choice of the one a run uses.
#pragma once

#include <cstddef>
#include <memory>

#include "common/hold_keeper.h"
#include "common/message_sink.h"

namespace cliptee {

// Each backend takes the clipboard and places the text; a failure of
// either is thrown as a Failure of kind Clipboard.
class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;

  // Claims the clipboard for the run, each opening in one attempt without
  // waiting: from here on it holds nothing of what it held, and where the
  // system has a hold, other programs cannot open it until the text is
  // placed. A refusal (another program holds it, or no clipboard can be
  // reached) throws, with the refusal's message and why.
  virtual void Claim() = 0;

  // While claimed: places text[0..n] (the n bytes and their NUL) as the
  // clipboard's one item, and lets the clipboard go. A failure throws, with
  // one line naming what failed; the clipboard then stays as it left it.
  virtual void Place(const char* text, std::size_t n) = 0;

  // Where this process holds the clipboard itself while it reads (no system
  // lock keeps others out), what its reads and writes owe the hold; null
  // where the system holds it, or nothing does.
  virtual HoldKeeper* Keeper() { return nullptr; }
};

// The clipboard of a platform, or the table of them to choose from.
class ClipboardChoice {
 public:
  virtual ~ClipboardChoice() = default;

  // The clipboard the run uses, chosen when it is first to be taken. Throws
  // where none can be had; a line that says why a clipboard was passed over
  // goes to messages.
  [[nodiscard]] virtual std::unique_ptr<ClipboardBackend> Choose(MessageSink& messages) = 0;

  // The lines of the usage text on which clipboard a run uses here, each
  // ending in LF.
  virtual const char* Usage() const = 0;
};

}  // namespace cliptee
