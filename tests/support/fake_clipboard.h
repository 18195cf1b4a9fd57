// The fake clipboard of the unit tests and the fuzz targets, and the choice that offers it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "clipboard/clipboard_backend.h"

namespace cliptee::test {

class FakeOs;

// Modelled on a clipboard with a hold, as the system sees it: taking it
// opens, empties, closes and opens again; placing the text closes it. With
// holdsHere, it is held in this process as a display's clipboard is, and
// records what the run's reads and writes tell it.
class FakeClipboard final : public ClipboardBackend, public HoldKeeper {
 public:
  // os: where each step also goes, as "clipboard STEP" among the events, and
  // whose blocks the text must lie in.
  explicit FakeClipboard(FakeOs& os) : os_(os) {}
  FakeClipboard(const FakeClipboard&) = delete;
  FakeClipboard& operator=(const FakeClipboard&) = delete;

  void Claim() override;
  void Place(const char* text, std::size_t n) override;
  HoldKeeper* Keeper() override { return holdsHere ? this : nullptr; }
  void AnswerRequests() override { Record("answer"); }
  void BeforeBlockingCall() override { Record("hand on"); }

  std::vector<std::string> steps;  // "open", "refused", "empty", "close", "place", ...
  int refuseOpening = 0;           // refuse this opening (1 = the first), 0 = none
  const char* placeFailure = nullptr;
  bool holdsHere = false;
  bool hasItem = false;
  std::string item;  // the bytes placed, NUL included

 private:
  void Record(const char* step);
  bool Open();

  FakeOs& os_;
  int openings_ = 0;
};

// The fake clipboard's events (in FakeOs::events) as a run makes them: taken
// before the first read, the text placed after the last.
inline const std::vector<std::string> kClipboardHeld = {"clipboard open", "clipboard empty",
                                                        "clipboard close", "clipboard open"};
inline const std::vector<std::string> kClipboardPlaced = {"clipboard place", "clipboard close"};
// A whole run's events: the clipboard held, then between, then the text placed.
std::vector<std::string> HeldAround(const std::vector<std::string>& between);

// The one clipboard there is, which the test keeps: the run is lent it.
class FakeClipboardChoice final : public ClipboardChoice {
 public:
  explicit FakeClipboardChoice(FakeClipboard& clipboard) : clipboard_(clipboard) {}
  std::unique_ptr<ClipboardBackend> Choose(MessageSink& messages) override;
  const char* Usage() const override { return "the clipboard notes\n"; }

 private:
  FakeClipboard& clipboard_;
};

}  // namespace cliptee::test
