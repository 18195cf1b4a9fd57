// cliptee on Linux: the process frame around one run.
#include <signal.h>

#include "clipboard/linux/clipboard_choice.h"
#include "frame/argument_vector.h"
#include "frame/posix_os.h"
#include "frame/process.h"

namespace {
// Valid until the process ends, as the run expects of its arguments.
cliptee::ArgumentVector args;
}  // namespace

int main(int argc, char** argv) {
  using namespace cliptee;
  // A reader that goes away must not cost the clipboard its text.
  signal(SIGPIPE, SIG_IGN);
  OpenClosedStandardDescriptors();

  PosixOs os;
  LinuxClipboardChoice clipboards;
  if (!ArgumentsFromArgv(os, ProgramPathFromProc, 4096, argc, argv, args))
    os.Terminate(kExitStartupFailure);
  return RunProcess(args, os, clipboards);
}
