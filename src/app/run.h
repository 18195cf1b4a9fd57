// The run sequence: options, inputs, collected text, clipboard.
#pragma once

#include "app/os.h"

namespace cliptee {

inline constexpr const char* kNewFailed = "\"new\" caused exception!";

// Returns the exit status: 0 at the end of the run, 2 when the text buffer
// could not be obtained. Throws a Failure: of the clipboard when it cannot be
// opened or does not take the text, of memory when it runs out while a file
// is opened.
int Run(int count, const char* const* args, Os& os);

}  // namespace cliptee
