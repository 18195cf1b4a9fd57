// A rule of the fake system, broken by the code under test, fails the test under way.
#include <gtest/gtest.h>

#include <cstddef>

#include "violation.h"

namespace cliptee::test {

namespace {

constexpr std::size_t kShownInFull = 5;

bool PowerOfTen(std::size_t n) {
  while (n % 10 == 0) n /= 10;
  return n == 1;
}

}  // namespace

// A fault met at every read would break the rule thousands of times: past
// the first few, only the count shows, at each power of ten.
void ReportViolation(const std::string& what) {
  static const ::testing::TestInfo* test = nullptr;
  static std::size_t broken = 0;
  const ::testing::TestInfo* now = ::testing::UnitTest::GetInstance()->current_test_info();
  if (now != test) {
    test = now;
    broken = 0;
  }
  ++broken;
  if (broken <= kShownInFull) {
    ADD_FAILURE() << "the fake system's rule: " << what;
  } else if (PowerOfTen(broken)) {
    ADD_FAILURE() << broken
                  << " of the fake system's rules broken in this test, the last: " << what;
  }
}

}  // namespace cliptee::test
