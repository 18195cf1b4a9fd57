// The fake clipboard: its steps recorded, the text checked as the system would take it.
#include "fake_clipboard.h"

#include "app/text_buffer.h"
#include "common/failure.h"
#include "common/message_table.h"
#include "fake_os.h"
#include "violation.h"

namespace cliptee::test {

void FakeClipboard::Record(const char* step) {
  steps.push_back(step);
  os_.events.push_back(std::string("clipboard ") + step);
}

bool FakeClipboard::Open() {
  ++openings_;
  if (openings_ == refuseOpening) {
    Record("refused");
    return false;
  }
  Record("open");
  return true;
}

void FakeClipboard::Claim() {
  if (!Open()) throw Failure::Clipboard(kCannotOpenClipboard);
  Record("empty");
  hasItem = false;
  item.clear();
  Record("close");
  if (!Open()) throw Failure::Clipboard(kCannotOpenClipboard);
}

void FakeClipboard::Place(const char* text, std::size_t n) {
  Record("place");
  CheckRule(n <= TextBuffer::kCapacity, "the clipboard got %zu bytes", n);
  // The text is placed from the block it was collected in, its NUL after it.
  bool inBlock = os_.HoldsBlockAt(text, n + 1);
  CheckRule(inBlock, "the text of %zu bytes and its NUL are not a block of the run's", n);
  if (!inBlock) return;
  CheckRule(text[n] == '\0', "the text is not NUL-terminated at its size %zu", n);
  // A refused placing records no step of its own and changes nothing: the
  // steps are the calls the code made, and what the clipboard holds after a
  // failure is what those calls left there.
  if (placeFailure != nullptr) throw Failure::Clipboard(nullptr, placeFailure);
  hasItem = true;
  item.assign(text, n + 1);
  Record("close");
}

namespace {

// The test's clipboard, lent to the run, which owns only this.
class LentClipboard final : public ClipboardBackend {
 public:
  explicit LentClipboard(FakeClipboard& clipboard) : clipboard_(clipboard) {}
  void Claim() override { clipboard_.Claim(); }
  void Place(const char* text, std::size_t n) override { clipboard_.Place(text, n); }
  HoldKeeper* Keeper() override { return clipboard_.Keeper(); }

 private:
  FakeClipboard& clipboard_;
};

}  // namespace

std::unique_ptr<ClipboardBackend> FakeClipboardChoice::Choose(MessageSink&) {
  return std::make_unique<LentClipboard>(clipboard_);
}

std::vector<std::string> HeldAround(const std::vector<std::string>& between) {
  std::vector<std::string> events = kClipboardHeld;
  events.insert(events.end(), between.begin(), between.end());
  events.insert(events.end(), kClipboardPlaced.begin(), kClipboardPlaced.end());
  return events;
}

}  // namespace cliptee::test
