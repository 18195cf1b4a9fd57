// A display's clipboard protocol that answers from a script, for the display clipboard's unit tests.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "clipboard/linux/display_protocol.h"

namespace cliptee::test {

// What every connection of one fake display does. The script is copied into
// each connection, so that the background processes the display clipboard
// forks follow it too.
struct FakeDisplayScript {
  // Take on the connection the run chose the clipboard on.
  bool chosenTakes = true;
  // Connect on every connection made after it (the holder's, the server's).
  Connected connects = Connected::Yes;
  // Take on every connection made after the chosen one.
  bool takes = true;
  // Place on every connection.
  bool places = true;
  // The protocol's phrase for a connection that was not had; null where it
  // has none.
  const char* whyNot = nullptr;
  const char* notOwnerLine = nullptr;
};

// Holds no descriptor: Serve with an end pipe waits for it, without one it
// returns at once, as when another client copies.
class FakeDisplay final : public DisplayProtocol {
 public:
  // The connection the run chose the clipboard on: connected already.
  explicit FakeDisplay(const FakeDisplayScript& script, bool chosen = true)
      : script_(script), chosen_(chosen) {}

  std::unique_ptr<DisplayProtocol> NewUnconnected() const override;
  Connected Connect() override { return script_.connects; }
  const char* WhyNot(Connected connected) const override;
  const char* NotOwnerLine() const override { return script_.notOwnerLine; }
  std::vector<int> Descriptors() const override { return {}; }
  void DropCopy() override {}
  bool OwnEmpty() override { return chosen_ ? script_.chosenTakes : script_.takes; }
  bool Place(const char*, std::size_t) override { return script_.places; }
  void AnswerRequests() override {}
  void Serve(int endFd) override;

 private:
  FakeDisplayScript script_;
  bool chosen_;
};

}  // namespace cliptee::test
