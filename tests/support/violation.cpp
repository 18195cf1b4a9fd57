// The fakes' rule checks, formatted only when one is broken.
#include "violation.h"

#include <cstdarg>
#include <cstdio>

namespace cliptee::test {

void CheckRule(bool ok, const char* format, ...) {
  if (ok) return;
  char what[512];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(what, sizeof what, format, args);
  va_end(args);
  ReportViolation(what);
}

}  // namespace cliptee::test
