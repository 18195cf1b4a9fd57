// The ends of the process: normal, clipboard failure, abnormal.
#pragma once

#include "app/os.h"
#include "clipboard/clipboard_backend.h"
#include "common/exit_status.h"
#include "frame/argument_vector.h"

namespace cliptee {

// "Abnormal program termination", then status 3 at once.
[[noreturn]] void AbnormalEnd(Os& os);

// Calls the run once and turns what leaves it into the exit status: the
// end it returns, or the Failure it throws, whose lines this alone writes
// (anything else thrown is the abnormal end).
[[nodiscard]] int RunProcess(const ArgumentVector& args, Os& os, ClipboardChoice& clipboards);

}  // namespace cliptee
