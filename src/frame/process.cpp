// The ends of the process: the run's status, a failure's lines, the abnormal end.
#include "frame/process.h"

#include <cstdlib>
#include <exception>

#include "app/messages.h"
#include "app/run.h"
#include "common/exit_status.h"
#include "common/failure.h"
#include "common/messages.h"

namespace cliptee {

void AbnormalEnd(Os& os) {
  Messages(os).WriteFramed(kAbnormalEnd);
  os.Terminate(kExitAbnormal);
  // Never reached: g++ does not carry [[noreturn]] through a virtual call,
  // and would have this function return.
  std::abort();
}

int RunProcess(const ArgumentVector& args, Os& os, ClipboardChoice& clipboards) {
  try {
    return Run(args.count, args.entries, os, clipboards);
  } catch (const Failure& failure) {
    if (failure.kind == FailureKind::NoMemory) AbnormalEnd(os);
    Messages messages(os);
    if (failure.reason[0] != '\0') messages.WriteLine(failure.reason);
    if (failure.message != nullptr) messages.WriteLine(failure.message);
    return kExitNotCopied;
  } catch (const std::exception&) {
    AbnormalEnd(os);
  }
}

}  // namespace cliptee
