// Holding back a stop (Ctrl-Z, a background job at its terminal) while this process holds the clipboard.
#pragma once

namespace cliptee {

// A process stopped while it owns the clipboard itself would leave every
// paste elsewhere waiting for it. While watched, SIGTSTP, SIGTTIN and
// SIGTTOU are only noted (those the caller ignores stay ignored); the owner
// moves the hold elsewhere and then stops as the signal asked. The handler
// restarts no call: a write to the terminal that SIGTTOU holds back comes
// back with EINTR, or it would be retried and stopped for ever.
class StopSignals {
 public:
  static void Watch();
  static void Unwatch();  // the dispositions as they were
  // The stop that came while watched, or 0.
  static int Pending();
  // Unwatches and stops the process as the pending signal asked; it goes on
  // from here once continued.
  static void Carry();
};

}  // namespace cliptee
