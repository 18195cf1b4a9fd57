// Which arguments are options, what they set, and how many name files: the rows of
// tests/data/options.tsv.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/options.h"
#include "named_rows.h"
#include "table_file.h"

namespace cliptee::test {
namespace {

// One row on one platform; a row of any runs on both.
struct OptionRow {
  std::string name;
  std::vector<std::string> args = {};
  // true runs the row as Linux sees paths; OptionRows sets it per platform copy.
  bool slashStartsPaths = true;
  // Parallel to args: true where that argument names a file.
  std::vector<bool> isFile = {};  // for each argument
  bool noEcho = false;
  BlankLineMode mode = BlankLineMode::Keep;
  // Non-empty only in the single row returned when the table could not be read.
  std::string error = {};  // the table could not be read: the one row, failing with this
};

// Where the rows say {d}: any absolute directory will do here.
std::string FillDirectory(std::string arg) {
  // Replaces every "{d}"; "/tmp" contains none, so the loop ends. Example: "{d}/a" becomes
  // "/tmp/a".
  for (std::size_t at; (at = arg.find("{d}")) != std::string::npos;) arg.replace(at, 3, "/tmp");
  return arg;
}

std::vector<OptionRow> OptionRows() {
  // The columns in file order; kColumns, 6, is their count.
  enum Column { kName, kArgs, kPlatform, kEachIs, kEcho, kEmptyLines, kColumns };
  TableFile table("options.tsv", kColumns);
  std::vector<OptionRow> rows;
  for (const TableRow& r : table.rows()) {
    OptionRow row{.name = table.Name(r, kName)};
    for (const std::string& arg : table.List(r, kArgs)) row.args.push_back(FillDirectory(arg));
    for (const std::string& kind : table.List(r, kEachIs)) {
      if (kind != "option" && kind != "file") table.Fail(r, "each is option or file: " + kind);
      row.isFile.push_back(kind == "file");
    }
    // Checked after both lists are read, since the test indexes isFile by argument.
    if (row.isFile.size() != row.args.size()) table.Fail(r, "each argument needs its kind");
    const std::string echo = table.Bytes(r, kEcho), empty = table.Bytes(r, kEmptyLines);
    if (echo != "yes" && echo != "no") table.Fail(r, "echo is yes or no: " + echo);
    row.noEcho = echo == "no";
    if (empty == "drop") {
      row.mode = BlankLineMode::Drop;
    } else if (empty == "space") {
      row.mode = BlankLineMode::Space;
    } else if (empty != "keep") {
      table.Fail(r, "empty lines are keep, drop or space: " + empty);
    }
    const std::string platform = table.Bytes(r, kPlatform);
    if (platform != "any" && platform != "linux" && platform != "windows") {
      table.Fail(r, "the platform is any, linux or windows: " + platform);
    }
    // A "linux" row yields only the slash copy, a "windows" row only the other, an "any" row both.
    // Example: row "plain" with platform any becomes "plain_linux" and "plain_windows".
    for (bool slash : {true, false}) {
      if (platform == (slash ? "windows" : "linux")) continue;
      rows.push_back(row);
      rows.back().slashStartsPaths = slash;
      rows.back().name += slash ? "_linux" : "_windows";
    }
  }
  // Rows already gathered are dropped, so a bad table shows as one failing test at the ASSERT
  // below.
  if (!table.error().empty()) return {{.name = "unreadable", .error = table.error()}};
  return rows;
}

void PrintTo(const OptionRow& row, std::ostream* os) { *os << row.name; }

class OptionsRows : public ::testing::TestWithParam<OptionRow> {};

TEST_P(OptionsRows, TakeOptions) {
  const OptionRow& row = GetParam();
  ASSERT_EQ(row.error, "");
  // The program name first, so the row's arguments sit at argv[1] onward as TakeOptions expects;
  // the pointers stay valid while row lives.
  std::vector<const char*> argv{"cliptee"};
  for (const std::string& a : row.args) argv.push_back(a.c_str());
  RunOptions options;
  int files = TakeOptions(static_cast<int>(argv.size()), argv.data(), row.slashStartsPaths,
                          options);
  EXPECT_EQ(options.noEcho, row.noEcho);
  EXPECT_EQ(options.blankLineMode, row.mode);
  int named = 0;
  for (std::size_t i = 0; i < row.args.size(); ++i) {
    // A bool adds 1 per file argument, giving the count TakeOptions must return.
    named += row.isFile[i];
    EXPECT_EQ(IsOption(row.args[i].c_str(), row.slashStartsPaths), !row.isFile[i])
        << "argument " << i << ": " << row.args[i];
  }
  EXPECT_EQ(files, named);
}

INSTANTIATE_TEST_SUITE_P(Table, OptionsRows, ::testing::ValuesIn(OptionRows()),
                         RowNames());

}  // namespace
}  // namespace cliptee::test
