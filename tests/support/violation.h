// Where a fake sees the code under test break a rule of the system it stands for.
#pragma once

#include <string>

namespace cliptee::test {

// Defined once in each program that links the fakes: the unit tests fail the
// test under way and go on, the fuzz targets abort, so that libFuzzer keeps
// the input that broke the rule.
void ReportViolation(const std::string& what);

// Reports the rule, formatted as printf does, unless ok.
[[gnu::format(printf, 2, 3)]] void CheckRule(bool ok, const char* format, ...);

}  // namespace cliptee::test
