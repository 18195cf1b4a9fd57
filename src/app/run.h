// The run sequence: options, inputs, collected text, clipboard.
#pragma once

#include "app/os.h"

namespace cliptee {

inline constexpr const char* kNewFailed = "\"new\" caused exception!";

inline constexpr int kStatusDone = 0;
// Nothing was copied, the clipboard left as it was: no memory for the text,
// or no descriptor for the files.
inline constexpr int kStatusNotCopied = 2;
// A read failed: the clipboard holds what was read before it.
inline constexpr int kStatusReadFailed = 4;

// Returns the exit status: one of the above. Throws a Failure: of the clipboard when it cannot be
// opened or does not take the text, of memory when it runs out while a file
// is opened.
int Run(int count, const char* const* args, Os& os);

}  // namespace cliptee
