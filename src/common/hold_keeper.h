// What the run's reads and writes owe a clipboard that this process holds itself.
#pragma once

namespace cliptee {

// Where no system lock keeps other programs out, the clipboard may be held
// by this very process while it reads, and then every paste elsewhere waits
// for it to answer. The input and the output know only these two calls.
class HoldKeeper {
 public:
  // Between reads and writes that did not wait: what other programs asked
  // of the clipboard meanwhile is answered, and a stop (Ctrl-Z) that came is
  // carried out with the hold elsewhere.
  virtual void AnswerRequests() = 0;
  // Before a read, a write or an open that may wait: the hold goes where it
  // can wait, or is let go; the run goes on either way.
  virtual void BeforeBlockingCall() = 0;

 protected:
  ~HoldKeeper() = default;
};

}  // namespace cliptee
