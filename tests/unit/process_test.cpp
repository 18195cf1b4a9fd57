// The frame: argument vectors, start-up failures and the abnormal end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "common/message_line.h"
#include "common/message_table.h"
#include "fake_os.h"
#include "common/message_table.h"
#include "frame/argument_vector.h"
#include "frame/process.h"
#include "named_rows.h"

namespace cliptee::test {
namespace {

// Stands in for the system's module path query; strncpy pads the rest of the buffer with NULs.
void ModulePath(char* buffer, std::size_t offered) {
  std::strncpy(buffer, "C:\\tools\\cliptee.exe", offered);
}

// Also checks the vector is NULL-terminated at entries[count].
std::vector<std::string> Entries(const ArgumentVector& v) {
  std::vector<std::string> e;
  for (int i = 0; i < v.count; ++i) e.push_back(v.entries[i]);
  EXPECT_EQ(v.entries[v.count], nullptr);
  return e;
}

// The typed "cliptee" is replaced by the module path, and the quoted "b c" stays one entry.
TEST(Frame, EntryZeroIsTheModulePathWhateverWasTyped) {
  FakeOs os;
  ArgumentVector v;
  ASSERT_TRUE(ArgumentsFromCommandLine(os, ModulePath, 256, "cliptee a.txt \"b c\"",
                                       LeadByteTable{}, v));
  EXPECT_EQ(Entries(v), (std::vector<std::string>{"C:\\tools\\cliptee.exe", "a.txt", "b c"}));
  EXPECT_EQ(os.err, "");
}

// Forty file names plus the path make 41 entries, forcing the vector to grow.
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

// The command line in bytes, or in UTF-16 units (one allocation more: the
// units, then their bytes).
enum class LineForm : bool { Bytes, Units };

struct StartupFailureRow {
  const char* name;
  int failing;  // which allocation fails
  const char* message;
  LineForm form = LineForm::Bytes;
};

void PrintTo(const StartupFailureRow& row, std::ostream* os) { *os << row.name; }

// Allocations are numbered in the order the frame makes them: path buffer, path entry, line copy,
// vector, grown vector; the units form inserts the units before the line's bytes, shifting later
// numbers by one.
const StartupFailureRow kStartupFailureRows[] = {
    {.name = "the path's buffer", .failing = 1, .message = kNoPathBuffer},
    {.name = "the path's entry", .failing = 2, .message = kNoPathEntry},
    {.name = "the copy of the line", .failing = 3, .message = kNoCommandLineCopy},
    {.name = "the vector", .failing = 4, .message = kNoArgumentVector},
    {.name = "the vector grown past 16",
     .failing = 5,
     .message = kNoArgumentVector},
    {.name = "units: the path's buffer",
     .failing = 1,
     .message = kNoPathBuffer,
     .form = LineForm::Units},
    {.name = "units: the path's entry",
     .failing = 2,
     .message = kNoPathEntry,
     .form = LineForm::Units},
    {.name = "units: the units of the line",
     .failing = 3,
     .message = kNoCommandLineCopy,
     .form = LineForm::Units},
    {.name = "units: the bytes of the line",
     .failing = 4,
     .message = kNoCommandLineCopy,
     .form = LineForm::Units},
    {.name = "units: the vector",
     .failing = 5,
     .message = kNoArgumentVector,
     .form = LineForm::Units},
    {.name = "units: the vector grown past 16",
     .failing = 6,
     .message = kNoArgumentVector,
     .form = LineForm::Units},
};

class StartupFailures : public ::testing::TestWithParam<StartupFailureRow> {};

TEST_P(StartupFailures, WriteTheirMessageAndEnd) {
  const StartupFailureRow& c = GetParam();
  std::string line = "cliptee";
  std::u16string units = u"cliptee";
  // Twenty " x" arguments give 21 entries, past 16, so the growth allocation is reached and rows
  // failing at 5 or 6 have something to fail.
  for (int i = 0; i < 20; ++i) {
    line += " x";
    units += u" x";
  }
  FakeOs os;
  os.failAllocationNumber = c.failing;
  ArgumentVector v;
  if (c.form == LineForm::Bytes)
    EXPECT_FALSE(ArgumentsFromCommandLine(os, ModulePath, 256, line.c_str(), LeadByteTable{}, v));
  else
    EXPECT_FALSE(ArgumentsFromWideCommandLine(os, ModulePath, 256, units.c_str(), v));
  // The message is framed by CR LF on each side, written in three separate writes, and nothing
  // else is written.
  EXPECT_EQ(os.err, std::string("\r\n") + c.message + "\r\n");
  EXPECT_EQ(os.events, (std::vector<std::string>{"write err", "write err", "write err"}));
}

INSTANTIATE_TEST_SUITE_P(Table, StartupFailures, ::testing::ValuesIn(kStartupFailureRows),
                         RowNames());

// The UTF-16 command line: each entry in UTF-8, a lone surrogate in three bytes.
TEST(Frame, WideEntriesComeAsTheirBytes) {
  FakeOs os;
  ArgumentVector v;
  ASSERT_TRUE(ArgumentsFromWideCommandLine(
      os, ModulePath, 256, u"cliptee /n 日本語.txt \"\U0001F600 emoji.txt\" café \"\" a\xD800",
      v));
  EXPECT_EQ(Entries(v), (std::vector<std::string>{"C:\\tools\\cliptee.exe", "/n", "日本語.txt",
                                                  "😀 emoji.txt", "café", "",
                                                  "a\xED\xA0\x80"}));
  EXPECT_EQ(os.err, "");
}

// Each entry is "Ω", two UTF-8 bytes, plus one letter cycling through a to z.
TEST(Frame, TheWideVectorGrowsBeyondSixteenEntries) {
  std::u16string line = u"cliptee";
  std::vector<std::string> expected{"C:\\tools\\cliptee.exe"};
  for (int i = 0; i < 40; ++i) {
    line += u" Ω";
    line += static_cast<char16_t>(u'a' + i % 26);
    expected.push_back(std::string("Ω") + static_cast<char>('a' + i % 26));
  }
  FakeOs os;
  ArgumentVector v;
  ASSERT_TRUE(ArgumentsFromWideCommandLine(os, ModulePath, 256, line.c_str(), v));
  EXPECT_EQ(Entries(v), expected);
}

// Every unit at its most bytes: three for each, lone surrogates and all.
TEST(Frame, TheWideBlockHoldsEveryEntryAtItsLongest) {
  // Each unit here encodes to three UTF-8 bytes, so every entry is nine bytes: EF BF BF, ED AF BF,
  // E0 A0 80.
  std::u16string line = u"c";
  for (int i = 0; i < 30; ++i) line += u" \uFFFF\xDBFF\u0800";
  const std::string entry = "\xEF\xBF\xBF\xED\xAF\xBF\xE0\xA0\x80";
  FakeOs os;
  ArgumentVector v;
  ASSERT_TRUE(ArgumentsFromWideCommandLine(os, ModulePath, 256, line.c_str(), v));
  // "c" plus thirty entries.
  ASSERT_EQ(v.count, 31);
  for (int i = 1; i < v.count; ++i) EXPECT_EQ(v.entries[i], entry);
  // All of them, NULs included, inside the one block of the entries.
  std::size_t used = static_cast<std::size_t>(v.entries[30] - v.entries[1]) + entry.size() + 1;
  EXPECT_TRUE(os.HoldsBlockAt(v.entries[1], used));
}

TEST(Frame, ArgvIsTakenAsItIs) {
  char a0[] = "cliptee", a1[] = "/tmp/a b", a2[] = "\"q\"";
  char* argv[] = {a0, a1, a2, nullptr};
  FakeOs os;
  ArgumentVector v;
  ASSERT_TRUE(ArgumentsFromArgv(os, ModulePath, 4096, 3, argv, v));
  // Only entry 0 is replaced; the others are copied as given, space and quotes included.
  EXPECT_EQ(Entries(v), (std::vector<std::string>{"C:\\tools\\cliptee.exe", "/tmp/a b", "\"q\""}));

  // When the system cannot tell the path, argv[0] stands in.
  FakeOs os2;
  // An empty path from the system makes argv[0] the first entry.
  ASSERT_TRUE(ArgumentsFromArgv(os2, [](char* b, std::size_t) { b[0] = '\0'; }, 4096, 3, argv, v));
  EXPECT_EQ(Entries(v)[0], "cliptee");
}

TEST(Frame, PathLongerThanItsBufferIsCut) {
  FakeOs os;
  ArgumentVector v;
  auto longPath = [](char* b, std::size_t offered) {
    std::memset(b, 'p', offered);  // a system that fills all it is offered
  };
  // 256 bytes offered and all filled with no NUL: the entry keeps 255, leaving room for its
  // terminator.
  ASSERT_TRUE(ArgumentsFromCommandLine(os, longPath, 256, "x", LeadByteTable{}, v));
  EXPECT_EQ(std::strlen(v.entries[0]), 255u);
}

TEST(Frame, AbnormalEndWritesItsMessageAndEndsWithThree) {
  FakeOs os;
  try {
    // Ends through FakeOs::Terminate, which throws Terminated, so reaching FAIL means the call
    // returned.
    AbnormalEnd(os);
    FAIL() << "AbnormalEnd returned";
  } catch (const Terminated& t) {
    EXPECT_EQ(t.status, 3u);
  }
  EXPECT_EQ(os.err, "\r\n" + std::string(kAbnormalEnd) + "\r\n");
  // The three writes: CR LF, the message, CR LF.
  EXPECT_EQ(os.events.size(), 3u);
}

// A clipboard that throws when it is chosen: after the text's memory and the
// files' descriptor were had, before anything is read.
class ThrowingChoice final : public ClipboardChoice {
 public:
  explicit ThrowingChoice(std::function<void()> thrown) : thrown_(std::move(thrown)) {}
  // Runs the row's throwing function; the nullptr is returned only if it does not throw.
  std::unique_ptr<ClipboardBackend> Choose(MessageSink&) override {
    thrown_();
    return nullptr;
  }
  const char* Usage() const override { return ""; }

 private:
  std::function<void()> thrown_;
};

// Formats into a buffer of the message line's size, so the expected text is cut the same way a
// long field would be.
std::string Formatted(const char* format, const char* field) {
  char line[kMessageLineSize];
  std::snprintf(line, sizeof line, format, field);
  return line;
}

// Twice a line's size, so it must be cut.
const std::string kLongReason(2 * kMessageLineSize, 'r');
const std::string kAbnormalLines = std::string("\r\n") + kAbnormalEnd + "\r\n";

// Each kind of failure to its lines and its status, which RunProcess alone decides.
struct FailureEndRow {
  const char* name;
  std::function<void()> thrown;
  std::string err;
  int status;
  bool binaryStderr = false;
};

void PrintTo(const FailureEndRow& row, std::ostream* os) { *os << row.name; }

// Clipboard, text-memory and file-descriptor failures end with kExitNotCopied and their own lines;
// NoMemory and std::bad_alloc end abnormally with the fixed lines. Binary standard error turns CR
// LF into LF except in the abnormal end.
const FailureEndRow kFailureEndRows[] = {
    {.name = "the clipboard's reason, then its message",
     .thrown = [] { throw Failure::Clipboard(kCannotOpenClipboard, "why not"); },
     .err = std::string("why not\r\n") + kCannotOpenClipboard + "\r\n",
     .status = kExitNotCopied},
    {.name = "the clipboard's message alone",
     .thrown = [] { throw Failure::Clipboard(kItemNotTaken); },
     .err = std::string(kItemNotTaken) + "\r\n",
     .status = kExitNotCopied},
    {.name = "the clipboard's reason alone",
     .thrown = [] { throw Failure::Clipboard(nullptr, kServerEnded); },
     .err = std::string(kServerEnded) + "\r\n",
     .status = kExitNotCopied},
    {.name = "the clipboard's formatted reason",
     .thrown = [] { throw Failure::ClipboardFormatted(nullptr, kCannotWriteTerminal, "gone"); },
     .err = Formatted(kCannotWriteTerminal, "gone") + "\r\n",
     .status = kExitNotCopied},
    {.name = "a reason longer than a line is cut, not overrun",
     .thrown = [] { throw Failure::ClipboardFormatted(nullptr, "%s", kLongReason.c_str()); },
     .err = kLongReason.substr(0, kMessageLineSize - 2) + "\r\n",
     .status = kExitNotCopied},
    {.name = "no memory for the text",
     .thrown = [] { throw Failure::NoMemoryForText(); },
     .err = std::string(kOutOfMemory) + "\r\n",
     .status = kExitNotCopied},
    {.name = "no descriptor for the files",
     .thrown = [] { throw Failure::NoDescriptorForFiles("fake error 24"); },
     .err = Formatted(kNoDescriptorForFiles, "fake error 24") + "\r\n",
     .status = kExitNotCopied},
    {.name = "memory gone where the run cannot go on",
     .thrown = [] { throw Failure::NoMemory(); },
     .err = kAbnormalLines,
     .status = kExitAbnormal},
    {.name = "the standard library out of memory",
     .thrown = [] { throw std::bad_alloc(); },
     .err = kAbnormalLines,
     .status = kExitAbnormal},
    {.name = "binary standard error: the lines end in LF",
     .thrown = [] { throw Failure::Clipboard(kCannotOpenClipboard, "why not"); },
     .err = std::string("why not\n") + kCannotOpenClipboard + "\n",
     .status = kExitNotCopied,
     .binaryStderr = true},
    {.name = "binary standard error: the abnormal end keeps its CR LFs",
     .thrown = [] { throw Failure::NoMemory(); },
     .err = kAbnormalLines,
     .status = kExitAbnormal,
     .binaryStderr = true},
};

class FailureEnds : public ::testing::TestWithParam<FailureEndRow> {};

TEST_P(FailureEnds, WriteTheirLinesAndStatus) {
  const FailureEndRow& c = GetParam();
  FakeOs os;
  os.binaryStderr = c.binaryStderr;
  // Input is waiting, so an empty readSizes shows the failure came before any read, not that there
  // was nothing to read.
  os.stdinSource = Reads({"in\n"});
  ThrowingChoice choice(c.thrown);
  char program[] = "cliptee";
  char* entries[] = {program, nullptr};
  int status = -1;
  // A status comes either from RunProcess returning or from Terminate's exception.
  try {
    status = RunProcess(ArgumentVector{1, entries}, os, choice);
  } catch (const Terminated& t) {
    status = static_cast<int>(t.status);
  }
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(os.err, c.err);
  EXPECT_EQ(os.out, "");
  EXPECT_TRUE(os.readSizes.empty()) << "nothing may be read";
}

INSTANTIATE_TEST_SUITE_P(Table, FailureEnds, ::testing::ValuesIn(kFailureEndRows), RowNames());

}  // namespace
}  // namespace cliptee::test
