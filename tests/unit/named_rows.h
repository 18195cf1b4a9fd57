// Rows of a TEST_P table named after their own names, so that one row runs alone
// (--gtest_filter='*/a_row_s_name').
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace cliptee::test {

// name as a test name: each run of anything but letters and digits becomes one _.
inline std::string TestNameOf(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += c;
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  if (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// For INSTANTIATE_TEST_SUITE_P, over rows that have a name.
struct RowNames {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return TestNameOf(info.param.name);
  }
};

}  // namespace cliptee::test
