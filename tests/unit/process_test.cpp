// The frame: argument vectors, start-up failures and the abnormal end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_os.h"
#include "frame/process.h"

namespace cliptee::test {
namespace {

void ModulePath(char* buffer, std::size_t offered) {
  std::strncpy(buffer, "C:\\tools\\cliptee.exe", offered);
}

std::vector<std::string> Entries(const ArgumentVector& v) {
  std::vector<std::string> e;
  for (int i = 0; i < v.count; ++i) e.push_back(v.entries[i]);
  EXPECT_EQ(v.entries[v.count], nullptr);
  return e;
}

TEST(Frame, EntryZeroIsTheModulePathWhateverWasTyped) {
  FakeOs os;
  ArgumentVector v;
  ASSERT_TRUE(ArgumentsFromCommandLine(os, ModulePath, 256, "cliptee a.txt \"b c\"",
                                       LeadByteTable{}, v));
  EXPECT_EQ(Entries(v), (std::vector<std::string>{"C:\\tools\\cliptee.exe", "a.txt", "b c"}));
  EXPECT_EQ(os.err, "");
}

TEST(Frame, TheVectorGrowsBeyondSixteenEntries) {
  std::string line = "cliptee";
  std::vector<std::string> expected{"C:\\tools\\cliptee.exe"};
  for (int i = 0; i < 40; ++i) {
    std::string name("f");
    name += std::to_string(i);
    line += ' ';
    line += name;
    expected.push_back(name);
  }
  FakeOs os;
  ArgumentVector v;
  ASSERT_TRUE(ArgumentsFromCommandLine(os, ModulePath, 256, line.c_str(), LeadByteTable{}, v));
  EXPECT_EQ(Entries(v), expected);
}

TEST(Frame, StartupFailuresTable) {
  struct {
    int failing;  // which allocation fails
    const char* message;
  } cases[] = {
      {1, "Out of memory in _setargv0"},
      {2, "No space for command line argument"},
      {3, "No space for copy of command line"},
      {4, "No space for command line argument vector"},
      {5, "No space for command line argument vector"},  // the growth past 16
  };
  std::string line = "cliptee";
  for (int i = 0; i < 20; ++i) line += " x";
  for (auto& c : cases) {
    FakeOs os;
    os.failAllocationNumber = c.failing;
    ArgumentVector v;
    EXPECT_FALSE(ArgumentsFromCommandLine(os, ModulePath, 256, line.c_str(), LeadByteTable{}, v))
        << c.message;
    EXPECT_EQ(os.err, std::string("\r\n") + c.message + "\r\n");
    EXPECT_EQ(os.events, (std::vector<std::string>{"write err", "write err", "write err"}));
  }
}

TEST(Frame, ArgvIsTakenAsItIs) {
  char a0[] = "cliptee", a1[] = "/tmp/a b", a2[] = "\"q\"";
  char* argv[] = {a0, a1, a2, nullptr};
  FakeOs os;
  ArgumentVector v;
  ASSERT_TRUE(ArgumentsFromArgv(os, ModulePath, 4096, 3, argv, v));
  EXPECT_EQ(Entries(v), (std::vector<std::string>{"C:\\tools\\cliptee.exe", "/tmp/a b", "\"q\""}));

  // When the system cannot tell the path, argv[0] stands in.
  FakeOs os2;
  ASSERT_TRUE(ArgumentsFromArgv(os2, [](char* b, std::size_t) { b[0] = '\0'; }, 4096, 3, argv, v));
  EXPECT_EQ(Entries(v)[0], "cliptee");
}

TEST(Frame, PathLongerThanItsBufferIsCut) {
  FakeOs os;
  ArgumentVector v;
  auto longPath = [](char* b, std::size_t offered) {
    std::memset(b, 'p', offered);  // a system that fills all it is offered
  };
  ASSERT_TRUE(ArgumentsFromCommandLine(os, longPath, 256, "x", LeadByteTable{}, v));
  EXPECT_EQ(std::strlen(v.entries[0]), 255u);
}

TEST(Frame, AbnormalEndWritesItsMessageAndEndsWithThree) {
  FakeOs os;
  try {
    AbnormalEnd(os);
    FAIL() << "AbnormalEnd returned";
  } catch (const Terminated& t) {
    EXPECT_EQ(t.status, 3u);
  }
  EXPECT_EQ(os.err, "\r\nAbnormal program termination\r\n");
  EXPECT_EQ(os.events.size(), 3u);
}

}  // namespace
}  // namespace cliptee::test
