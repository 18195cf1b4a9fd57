// Which XTERM_VERSION values set xterm's limit on a control string, and which set none.
#include <gtest/gtest.h>

#include <ostream>

#include "clipboard/terminal/xterm_limit.h"
#include "named_rows.h"

namespace cliptee::test {
namespace {

// A limit of 0 means the version sets no limit.
struct VersionCase {
  const char* name;
  const char* version;  // null: XTERM_VERSION unset
  std::size_t limit;
};

// Only "XTerm(" followed by unsigned digits and a closing parenthesis, with nothing after it, is
// read as a patch. Patch 386 and above gets kXtermStringLimit, while 385 and below get 0. A sign,
// another spelling, text after the parenthesis, no digits, or more digits than a patch number has
// also give 0.
const VersionCase kVersions[] = {
    {.name = "unset", .version = nullptr, .limit = 0},
    {.name = "empty", .version = "", .limit = 0},
    {.name = "Debian 12's xterm", .version = "XTerm(379)", .limit = 0},
    {.name = "the last without maxStringParse", .version = "XTerm(385)", .limit = 0},
    {.name = "the first with it", .version = "XTerm(386)", .limit = kXtermStringLimit},
    {.name = "Debian 13's xterm", .version = "XTerm(398)", .limit = kXtermStringLimit},
    {.name = "a later xterm", .version = "XTerm(1000)", .limit = kXtermStringLimit},
    {.name = "no closing parenthesis", .version = "XTerm(398", .limit = 0},
    {.name = "something after it", .version = "XTerm(398)x", .limit = 0},
    {.name = "no digits", .version = "XTerm()", .limit = 0},
    {.name = "a sign", .version = "XTerm(+398)", .limit = 0},
    {.name = "another spelling", .version = "xterm(398)", .limit = 0},
    {.name = "more digits than a patch has", .version = "XTerm(99999999999999999999)", .limit = 0},
};

void PrintTo(const VersionCase& row, std::ostream* os) { *os << row.name; }

class XtermVersions : public ::testing::TestWithParam<VersionCase> {};

// A null version stands for XTERM_VERSION being unset, and it must give 0 just as the empty string
// does.
TEST_P(XtermVersions, SetTheLimitOfItsPatch) {
  EXPECT_EQ(XtermStringLimit(GetParam().version), GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(Table, XtermVersions, ::testing::ValuesIn(kVersions), RowNames());

}  // namespace
}  // namespace cliptee::test
