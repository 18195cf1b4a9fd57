// A rule of the fake system, broken by the code under test, fails the test under way.
#include <gtest/gtest.h>

#include "violation.h"

namespace cliptee::test {

void ReportViolation(const std::string& what) {
  ADD_FAILURE() << "the fake system's rule: " << what;
}

}  // namespace cliptee::test
