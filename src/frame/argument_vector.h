// The arguments the frame hands to the run, built from argv or the whole command line.
#pragma once

#include <cstddef>

#include "app/os.h"
#include "frame/split_command_line.h"

namespace cliptee {

// Entry 0 is the program's own path.
struct ArgumentVector {
  int count = 0;
  char** entries = nullptr;  // count entries, then a null entry
};

// Fills buffer with the program's own path, NUL-terminated, in at most
// offered bytes (an empty path when the system cannot tell).
using ProgramPathFn = void (*)(char* buffer, std::size_t offered);

// The vector from the program's path and an already split argv (POSIX), or
// from the whole command line (Windows). The path buffer has pathBufferSize
// bytes, one fewer offered. On a failure the start-up message is written and
// false returned: the process then ends with status 1. These failures do
// not travel as a Failure: they come before the run exists, from memory
// that has just run out, so the line goes straight to the handle with
// nothing allocated for it (a thrown Failure needs memory of its own), in
// the frame's form, and main ends the process at once.
bool ArgumentsFromArgv(Os& os, ProgramPathFn programPath, std::size_t pathBufferSize,
                       int argc, char** argv, ArgumentVector& out);
bool ArgumentsFromCommandLine(Os& os, ProgramPathFn programPath, std::size_t pathBufferSize,
                              const char* commandLine, const LeadByteTable& table,
                              ArgumentVector& out);
// The same from the whole command line in UTF-16 units (GetCommandLineW's),
// each entry after entry 0 in the bytes of common/wtf8.h, so that every name
// comes back to the system unit for unit. Entry 0 is the program's path as
// programPath gives it.
template <typename Unit>
bool ArgumentsFromWideCommandLine(Os& os, ProgramPathFn programPath, std::size_t pathBufferSize,
                                  const Unit* commandLine, ArgumentVector& out);

}  // namespace cliptee
