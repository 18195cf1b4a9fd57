// Which arguments are options, what they set, and how many name files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace cliptee {
namespace {

struct OptionCase {
  std::vector<std::string> args;
  bool slashPaths;
  bool noEcho;
  BlankLineMode mode;
  int files;
};

TEST(Options, TakeOptionsTable) {
  using M = BlankLineMode;
  const OptionCase cases[] = {
      {{}, false, false, M::Keep, 0},
      {{"/n"}, false, true, M::Keep, 0},
      {{"/c"}, false, false, M::Drop, 0},
      {{"/i"}, false, false, M::Space, 0},
      {{"/c", "/i"}, false, false, M::Space, 0},
      {{"/i", "/c"}, false, false, M::Drop, 0},
      {{"/C"}, false, false, M::Keep, 0},
      {{"/"}, false, false, M::Keep, 0},
      {{"/cx"}, false, false, M::Drop, 0},
      {{"/ni"}, false, true, M::Keep, 0},
      {{"/nx", "a.txt"}, false, true, M::Keep, 1},
      {{"a.txt", "/n"}, false, true, M::Keep, 1},
      {{"-n", "/c", "b"}, false, false, M::Drop, 2},
      {{"", "/x"}, false, false, M::Keep, 1},
      // Where paths begin with a slash, only a slash word without a further
      // slash is an option.
      {{"/tmp/a.txt"}, true, false, M::Keep, 1},
      {{"/tmp/a.txt"}, false, false, M::Keep, 0},
      {{"/c", "/etc/hosts", "/n"}, true, true, M::Drop, 1},
      {{"/"}, true, false, M::Keep, 0},
      {{"//"}, true, false, M::Keep, 1},
      {{"/c/"}, true, false, M::Keep, 1},
  };
  for (const OptionCase& c : cases) {
    std::vector<const char*> argv{"cliptee"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    RunOptions options;
    int files = TakeOptions(static_cast<int>(argv.size()), argv.data(), c.slashPaths, options);
    std::string label = ::testing::PrintToString(c.args) + (c.slashPaths ? " posix" : " windows");
    EXPECT_EQ(options.noEcho, c.noEcho) << label;
    EXPECT_EQ(options.blankLineMode, c.mode) << label;
    EXPECT_EQ(files, c.files) << label;
  }
}

}  // namespace
}  // namespace cliptee
