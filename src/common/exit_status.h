// The exit statuses of the process, each with what it tells the caller.
#pragma once

namespace cliptee {

// The run reached its end and the clipboard holds the text (also when named
// files could not be opened, or the text was cut at its capacity).
inline constexpr int kExitDone = 0;
// No memory for the arguments: the run was never called.
inline constexpr int kExitStartupFailure = 1;
// The clipboard did not get the text: it could not be taken, did not take
// the item, or nothing was copied (no memory for the text, no descriptor for
// the files).
inline constexpr int kExitNotCopied = 2;
// Memory ran out where the run cannot go on: "Abnormal program termination".
inline constexpr int kExitAbnormal = 3;
// A read failed: the clipboard holds what was read before it.
inline constexpr int kExitReadFailed = 4;

}  // namespace cliptee
