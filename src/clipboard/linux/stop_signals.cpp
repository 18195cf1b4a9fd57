// The stop signals noted while this process holds the clipboard, and carried out after.
#include "clipboard/linux/stop_signals.h"

#include <signal.h>

namespace cliptee {
namespace {

constexpr int kStops[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kCount = sizeof kStops / sizeof kStops[0];

// Filled by Watch so that Unwatch can put back each disposition as it was.
struct sigaction previous[kCount];
bool watching = false;
// Only the latest stop is kept: a second one overwrites the first; 0 means none came.
volatile sig_atomic_t pending = 0;

void Note(int number) { pending = number; }

}  // namespace

void StopSignals::Watch() {
  if (watching) return;
  for (int i = 0; i < kCount; ++i) {
    sigaction(kStops[i], nullptr, &previous[i]);
    // An ignored stop gets no handler here, and Unwatch likewise leaves it alone.
    if (previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction note {};
    note.sa_handler = Note;
    sigemptyset(&note.sa_mask);
    note.sa_flags = 0;
    sigaction(kStops[i], &note, nullptr);
  }
  watching = true;
}

void StopSignals::Unwatch() {
  if (!watching) return;
  for (int i = 0; i < kCount; ++i)
    if (previous[i].sa_handler != SIG_IGN) sigaction(kStops[i], &previous[i], nullptr);
  watching = false;
}

int StopSignals::Pending() { return pending; }

void StopSignals::Carry() {
  int number = pending;
  pending = 0;
  // The old dispositions must be back before raise, or the raised signal would only be noted again
  // by Note instead of stopping the process.
  Unwatch();
  if (number != 0) raise(number);
}

}  // namespace cliptee
