// The ends of the process: the run's status, a failure's lines, the abnormal end.
#include "frame/process.h"

#include <cstdlib>
#include <exception>

#include "app/error_output.h"
#include "app/run.h"
#include "common/exit_status.h"
#include "common/failure.h"
#include "common/message_table.h"

namespace cliptee {

void AbnormalEnd(Os& os) {
  ErrorOutput(os).WriteFramed(kAbnormalEnd);
  os.Terminate(kExitAbnormal);
  // Never reached: g++ does not carry [[noreturn]] through a virtual call,
  // and would have this function return.
  std::abort();
}

namespace {

// Every failure of the run to its lines and its status: the one place
// either is decided. The lines go out as the run's own do, with nothing of
// the run left to flush before them.
int EndOfFailure(Os& os, const Failure& failure) {
  ErrorOutput messages(os);
  switch (failure.kind) {
    case FailureKind::Clipboard:
      if (failure.reason[0] != '\0') messages.WriteLine(failure.reason);
      if (failure.message != nullptr) messages.WriteLine(failure.message);
      return kExitNotCopied;
    case FailureKind::NoMemoryForText:
      messages.WriteLine(kOutOfMemory);
      return kExitNotCopied;
    case FailureKind::NoDescriptorForFiles:
      messages.WriteFormatted(kNoDescriptorForFiles, failure.reason);
      return kExitNotCopied;
    case FailureKind::NoMemory:
      break;
  }
  AbnormalEnd(os);
}

}  // namespace

int RunProcess(const ArgumentVector& args, Os& os, ClipboardChoice& clipboards) {
  try {
    switch (Run(args.count, args.entries, os, clipboards)) {
      case RunEnd::Done:
        return kExitDone;
      case RunEnd::ReadFailed:
        return kExitReadFailed;
    }
    // Not reached: an end not named above must not pass for success.
    return kExitReadFailed;
  } catch (const Failure& failure) {
    return EndOfFailure(os, failure);
  } catch (const std::exception&) {
    AbnormalEnd(os);
  }
}

}  // namespace cliptee
