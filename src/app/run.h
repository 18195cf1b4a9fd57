// The run sequence: options, inputs, collected text, clipboard.
#pragma once

#include "app/os.h"
#include "clipboard/clipboard_backend.h"

namespace cliptee {

// Returns the exit status (common/exit_status.h): kExitDone, kExitNotCopied
// when nothing could be copied, kExitReadFailed. Throws a Failure: of the
// clipboard when it cannot be taken or does not take the text, of memory
// when it runs out while a file is opened.
int Run(int count, const char* const* args, Os& os, ClipboardChoice& clipboards);

}  // namespace cliptee
