// A rule of the fake system, broken by the code under test, ends the fuzz run as a finding.
#include <cstdio>
#include <cstdlib>

#include "violation.h"

namespace cliptee::test {

void ReportViolation(const std::string& what) {
  std::fprintf(stderr, "property broken: the fake system's rule: %s\n", what.c_str());
  std::abort();
}

}  // namespace cliptee::test
