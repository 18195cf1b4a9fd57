// cliptee on Linux: the process frame around one run.
#include <signal.h>

#include "clipboard/x11_clipboard.h"
#include "frame/posix_os.h"
#include "frame/process.h"

int main(int argc, char** argv) {
  using namespace cliptee;
  // A reader that goes away must not cost the clipboard its text.
  signal(SIGPIPE, SIG_IGN);
  OpenClosedStandardDescriptors();

  X11Clipboard clipboard;
  PosixOs os(clipboard);
  ArgumentVector args;
  if (!ArgumentsFromArgv(os, ProgramPathFromProc, 4096, argc, argv, args))
    os.Terminate(kExitStartupFailure);
  return RunProcess(args, os);
}
