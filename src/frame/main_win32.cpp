// cliptee on Windows: the process frame around one run.
#include "clipboard/win32/win32_clipboard.h"
#include "frame/argument_vector.h"
#include "frame/process.h"
#include "frame/win32_os.h"

// No console control handler is installed: Ctrl-C and Ctrl-Break get the
// system's default handling, which ends the process where it stands.
int main() {
  using namespace cliptee;
  InputOrigin origin;
  Win32Os os(origin);
  Win32Clipboards clipboards(RealClipboardApi(), origin);

  // The command line in UTF-16, as typed: its ANSI form has already lost
  // what the code page cannot hold, or turned it into a look-alike.
  ArgumentVector args;
  if (!ArgumentsFromWideCommandLine(os, ProgramPathFromModule, 256, GetCommandLineW(), args))
    os.Terminate(kExitStartupFailure);
  os.TakeStandardModes();

  // Straight to the system: nothing at the end of the process may touch the
  // clipboard again, and there is nothing else to tear down.
  ExitProcess(static_cast<UINT>(RunProcess(args, os, clipboards)));
}
