// The ends of the process: normal, clipboard failure, abnormal, start-up failure.
#pragma once

#include "app/os.h"
#include "frame/argument_vector.h"

namespace cliptee {

inline constexpr unsigned kExitStartupFailure = 1;
inline constexpr unsigned kExitNoClipboard = 2;
inline constexpr unsigned kExitAbnormal = 3;

// The frame's own messages: CR LF, the message, CR LF, straight to the handle.
void WriteFrameMessage(Os& os, const char* message);

// "Abnormal program termination", then status 3 at once.
[[noreturn]] void AbnormalEnd(Os& os);

// Calls the run once and turns what leaves it into the exit status.
int RunProcess(const ArgumentVector& args, Os& os);

// The vector from the program's path and an already split argv (POSIX), or
// from the whole command line (Windows). On a failure the start-up message is
// written and false returned: the process then ends with status 1.
bool ArgumentsFromArgv(Os& os, const char* programPath, int argc, char** argv,
                       ArgumentVector& out);
bool ArgumentsFromCommandLine(Os& os, const char* programPath, const char* commandLine,
                              const struct LeadByteTable& table, ArgumentVector& out);

}  // namespace cliptee
