// The run over named files, its messages, clipboard steps and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "app/line_collector.h"
#include "app/run.h"
#include "common/exit_status.h"
#include "common/message_table.h"
#include "app/text_buffer.h"
#include "clipboard/clipboard_session.h"
#include "message_text.h"
#include "fake_clipboard.h"
#include "named_rows.h"
#include "runner.h"

namespace cliptee::test {
namespace {

using Steps = std::vector<std::string>;
// The clipboard steps of a run that gets through: held at the start by an open, an empty and a
// close, then opened again once all input is in, the item placed, and closed. A run where every
// named file is missing still takes all six.
const Steps kNormalSteps = {"open", "empty", "close", "open", "place", "close"};
// The line of a refused clipboard opening as standard error gets it in text mode, ended with CRLF.
const std::string kCannotOpen = std::string(kCannotOpenClipboard) + "\r\n";

// The line of a file that does not open, in text mode.
std::string NotOpened(const char* name) { return MessageText(kCannotOpenFile, name) + "\r\n"; }

// One read hands over every byte and no read waits, as from a file already written, so each file's
// events show two reads: its bytes, then its end.
FakeFile File(std::string bytes) {
  FakeFile f;
  f.source.reads = {std::move(bytes)};
  f.source.mayWait = false;
  return f;
}

// console holds stdout and stderr in the order they were written, err holds standard error alone,
// and text holds the clipboard item without its NUL.
struct FilesCase {
  const char* name;
  std::vector<std::string> args;
  std::string console;  // stdout and stderr as they interleave
  std::string err;
  std::string text;
};

void PrintTo(const FilesCase& row, std::ostream* os) { *os << row.name; }

// In "two files", a.txt's "a1\n" ends in a newline, so its text is "a1\n\n" with an empty last
// line, while b.txt's unended "b2" still gets its "\n". With /c, "named twice" keeps the empty
// lines in the echo but not in the text. With /i, a.txt's empty line becomes one space. /n after a
// file still silences the echo. Missing, empty, wildcard and hyphen names are each reported as a
// file that cannot open, and the status stays 0.
const FilesCase kFilesRows[] = {
    {"two files", {"a.txt", "b.txt"}, "a1\r\n\r\nb1\r\nb2\r\n", "", "a1\n\nb1\nb2\n"},
    {"missing between", {"a.txt", "missing", "b.txt"},
     "a1\r\n\r\n" + NotOpened("missing") + "b1\r\nb2\r\n", NotOpened("missing"),
     "a1\n\nb1\nb2\n"},
    {"all missing", {"x", "y"}, NotOpened("x") + NotOpened("y"),
     NotOpened("x") + NotOpened("y"), ""},
    {"empty name", {""}, NotOpened(""), NotOpened(""), ""},
    {"wildcards are names", {"*.txt", "a?.txt"}, NotOpened("*.txt") + NotOpened("a?.txt"),
     NotOpened("*.txt") + NotOpened("a?.txt"), ""},
    {"named twice", {"/c", "a.txt", "a.txt"}, "a1\r\n\r\na1\r\n\r\n", "", "a1\na1\n"},
    {"option after the file", {"a.txt", "/n"}, "", "", "a1\n\n"},
    {"options anywhere", {"b.txt", "/c", "a.txt", "/i"}, "b1\r\nb2\r\na1\r\n\r\n", "",
     "b1\nb2\na1\n \n"},
    {"hyphen names a file", {"-n"}, NotOpened("-n"), NotOpened("-n"), ""},
    {"file with ctrl-z then the next", {"z.txt", "b.txt"}, "z\r\nb1\r\nb2\r\n", "",
     "z\nb1\nb2\n"},
    {"crlf files keep", {"x.txt", "x.txt"}, "x\r\n\r\nx\r\n\r\n", "", "x\n\nx\n\n"},
};

class NamedFiles : public ::testing::TestWithParam<FilesCase> {};

TEST_P(NamedFiles, AreReadInTheirOrder) {
  const FilesCase& c = GetParam();
  FakeOs os;
  // Each file covers a case: a.txt ends in a newline, b.txt uses CRLF and has no final newline,
  // z.txt has bytes after a Ctrl-Z, and x.txt holds one CRLF line.
  os.files["a.txt"] = File("a1\n");
  os.files["b.txt"] = File("b1\r\nb2");
  os.files["z.txt"] = File("z\x1a" "ignored\n");
  os.files["x.txt"] = File("x\r\n");
  // Stdin holds a line, so a read of it would show in the text; once any file is named no read of
  // stdin may happen, which the loop at the end checks by event.
  os.stdinSource = Reads({"stdin must not be read\n"});
  RunResult o = RunTool(os, c.args);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.console, c.console);
  EXPECT_EQ(o.err, c.err);
  EXPECT_EQ(o.text, c.text);
  EXPECT_EQ(o.steps, kNormalSteps);
  // Every file that was opened is closed again, whether or not it was read to its end.
  EXPECT_EQ(os.openHandles, 0);
  for (const std::string& e : os.events) EXPECT_NE(e, "read stdin");
}

INSTANTIATE_TEST_SUITE_P(Table, NamedFiles, ::testing::ValuesIn(kFilesRows), RowNames());

struct OptionsOnlyRow {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const OptionsOnlyRow& row, std::ostream* os) { *os << row.name; }

// "/C" and a lone "/" are not taken as file names: stdin is still read and echoed.
const OptionsOnlyRow kOptionsOnlyRows[] = {
    {.name = "no arguments", .args = {}},
    {.name = "no echo", .args = {"/n"}},
    {.name = "no option letter", .args = {"/C"}},
    {.name = "a lone slash", .args = {"/"}},
};

class OptionsOnly : public ::testing::TestWithParam<OptionsOnlyRow> {};

TEST_P(OptionsOnly, ReadStandardInput) {
  const std::vector<std::string>& args = GetParam().args;
  FakeOs os;
  os.stdinSource = Reads({"in\n"});
  RunResult o = RunTool(os, args);
  EXPECT_EQ(o.text, "in\n\n");
  // Of these rows only "/n" silences the echo. "in\n" is echoed as "in\r\n\r\n", its final newline
  // giving an empty second line.
  EXPECT_EQ(o.out, args == std::vector<std::string>{"/n"} ? "" : "in\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, OptionsOnly, ::testing::ValuesIn(kOptionsOnlyRows), RowNames());

TEST(Run, AbsolutePathsNameFilesWhereSlashStartsPaths) {
  FakeOs os;
  // Where slashes start paths, "/tmp/a.txt" names a file while "/c" is still an option, as the
  // text "abs\n" without its empty line shows.
  os.slashStartsPaths = true;
  os.files["/tmp/a.txt"] = File("abs\n");
  os.stdinSource = Reads({"stdin\n"});
  RunResult o = RunTool(os, {"/c", "/tmp/a.txt", "/etc/missing"});
  EXPECT_EQ(o.text, "abs\n");
  EXPECT_EQ(o.err, NotOpened("/etc/missing"));
}

// A read error ends that input as its end would, and what came before it
// stays; one line names the input and the reason, and the status says the
// text is not all there. Named files after it are still read.
struct ReadErrorRow {
  const char* name;
  std::vector<std::string> args;
  std::string text, err;
};

void PrintTo(const ReadErrorRow& row, std::ostream* os) { *os << row.name; }

// Stdin's reads "a\n" then "b" end in the error: "b" still gets its "\n", and no empty line
// follows because the input did not end in a newline. "good", read after "bad", adds "g\n\n".
const ReadErrorRow kReadErrorRows[] = {
    {.name = "standard input",
     .args = {},
     .text = "a\nb\n",
     .err = MessageText(kCannotRead, kStandardInput, "fake error 5") + "\r\n"},
    {.name = "a named file, then a good one",
     .args = {"bad", "good"},
     .text = "a\nb\ng\n\n",
     .err = MessageText(kCannotRead, "bad", "fake error 5") + "\r\n"},
};

class ReadError : public ::testing::TestWithParam<ReadErrorRow> {};

TEST_P(ReadError, EndsTheInputKeepsTheTextAndIsReported) {
  const ReadErrorRow& c = GetParam();
  FakeOs os;
  os.stdinSource = Reads({"a\n", "b"});
  // The expected text holds every listed read, so the error comes after the last of them; "bad" is
  // given the same reads as stdin.
  os.stdinSource.error = true;
  os.files["bad"] = File("a\n");
  os.files["bad"].source.reads.push_back("b");
  os.files["bad"].source.error = true;
  os.files["good"] = File("g\n");
  RunResult o = RunTool(os, c.args);
  EXPECT_EQ(o.status, kExitReadFailed);
  EXPECT_EQ(o.text, c.text);
  EXPECT_EQ(o.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadError, ::testing::ValuesIn(kReadErrorRows), RowNames());

struct OrderCase {
  const char* name;
  std::vector<std::string> args;
  Source stdinSource;
  std::string text;
  int status = kExitDone;
};

Source Failing(std::vector<std::string> reads) {
  Source s = Reads(std::move(reads));
  s.error = true;
  return s;
}

void PrintTo(const OrderCase& row, std::ostream* os) { *os << row.name; }

// "no file opens" reads no bytes but tries an open, which counts as input for the check below.
// "text cut" expects an empty text with status kExitDone.
const OrderCase kOrderRows[] = {
    {"stdin, a pipe", {}, Reads({"a\nb", "\n"}, /*mayWait=*/true), "a\nb\n\n"},
    {"stdin, a file", {"/c"}, Reads({"a\n\nb\n"}), "a\nb\n"},
    {"stdin ends in a read error", {}, Failing({"a\n", "b"}), "a\nb\n", kExitReadFailed},
    {"named files, one missing", {"a.txt", "missing", "a.txt"}, {}, "a1\n\na1\n\n"},
    {"no file opens", {"missing"}, {}, ""},
    // The cut message too is out before the text is placed.
    {"text cut", {"/n"}, Reads({std::string(TextBuffer::kCapacity + 1, 'L') + "\nafter\n"}),
     ""},
};

class TheClipboard : public ::testing::TestWithParam<OrderCase> {};

TEST_P(TheClipboard, IsHeldBeforeAnyInputAndFilledAfterAll) {
  const OrderCase& c = GetParam();
  // kClipboardHeld and kClipboardPlaced are the event lists of the holding and the placing,
  // matched against the very first and very last events.
  const Steps& holding = kClipboardHeld;
  const Steps& placing = kClipboardPlaced;
  auto isClipboard = [](const std::string& e) { return e.starts_with("clipboard "); };
  auto isInput = [](const std::string& e) {
    return e.starts_with("read ") || e.starts_with("open ");
  };
  FakeOs os;
  os.files["a.txt"] = File("a1\n");
  os.stdinSource = c.stdinSource;
  RunResult o = RunTool(os, c.args);
  EXPECT_EQ(o.status, c.status);
  EXPECT_EQ(o.steps, kNormalSteps);
  EXPECT_EQ(o.text, c.text);
  // The clipboard's earlier content must be gone before the first byte is
  // read, and the text must be complete when placed: in the one sequence of
  // steps, reads, opens and writes, nothing comes before the holding and
  // nothing after the placing, and the clipboard is left alone in between.
  const std::vector<std::string>& e = os.events;
  // This guards the iterator arithmetic below: with fewer events, held could land past placed.
  ASSERT_GE(e.size(), holding.size() + placing.size());
  auto held = e.begin() + static_cast<std::ptrdiff_t>(holding.size());
  auto placed = e.end() - static_cast<std::ptrdiff_t>(placing.size());
  EXPECT_EQ(Steps(e.begin(), held), holding);
  EXPECT_EQ(Steps(placed, e.end()), placing);
  Steps between(held, placed);
  EXPECT_TRUE(std::none_of(between.begin(), between.end(), isClipboard));
  // Some input must fall in between, so a run cannot pass these checks by reading nothing at all.
  EXPECT_TRUE(std::any_of(between.begin(), between.end(), isInput));
}

INSTANTIATE_TEST_SUITE_P(Table, TheClipboard, ::testing::ValuesIn(kOrderRows), RowNames());

TEST(Run, EchoIsFlushedBeforeEachFileIsOpened) {
  FakeOs os;
  os.files["a.txt"] = File("a1\n");
  RunTool(os, {"a.txt", "a.txt"});
  // Each file is opened, read twice, and closed, and only then comes "write out 6", the six bytes
  // of "a1\r\n\r\n". The echo is out before the next open.
  EXPECT_EQ(os.events, HeldAround({"open a.txt", "read a.txt", "read a.txt", "close a.txt",
                                    "write out 6", "open a.txt", "read a.txt", "read a.txt",
                                    "close a.txt", "write out 6"}));
}

struct FailureCase {
  const char* name;
  // The number of the clipboard opening the fake refuses, counting from 1; 0 refuses none, as the
  // steps of the first two refusing rows show.
  int refuseOpening;
  // Null lets the placing succeed; otherwise this text is the line the run prints.
  const char* placeFailure;
  std::vector<std::size_t> failSizes;
  int status;
  std::string err;
  std::string out;
  Steps steps;
  bool hasItem;
  std::vector<std::string> args = {};
  // A nonzero value makes keeping a descriptor for files fail with that error number, shown as
  // "fake error 24".
  int keepDescriptorError = 0;
};

void PrintTo(const FailureCase& row, std::ostream* os) { *os << row.name; }

const std::string kOutOfMemoryLine = std::string(kOutOfMemory) + "\r\n";

// In "text buffer", the failed allocation of TextBuffer::kBlockSize ends the run with status 2
// before any clipboard step, so the earlier item stays. In "line buffer", only the input fails:
// the line is printed and the text is still placed with status 0. "item not taken" has read and
// echoed stdin before the placing.
const FailureCase kFailureRows[] = {
    {"text buffer", 0, nullptr, {TextBuffer::kBlockSize}, 2, kOutOfMemoryLine, "", {}, false},
    {"line buffer", 0, nullptr, {kLineBufferSize}, 0, kOutOfMemoryLine, "", kNormalSteps, true},
    {"first opening refused", 1, nullptr, {}, 2, kCannotOpen, "", {"refused"}, false},
    {"second opening refused", 2, nullptr, {}, 2, kCannotOpen, "",
     {"open", "empty", "close", "refused"}, false},
    // The run makes no clipboard call after a refused placing: no release,
    // so the clipboard stays open, and empty from the emptying at the start.
    {"item not taken", 0, kItemNotTaken, {}, 2, std::string(kItemNotTaken) + "\r\n", "in\r\n\r\n",
     {"open", "empty", "close", "open", "place"}, false},
    // Refused before the clipboard is touched: it could not be held with
    // a descriptor left for the files.
    {"no descriptor for the files", 0, nullptr, {}, 2,
     MessageText(kNoDescriptorForFiles, "fake error 24") + "\r\n", "", {}, false,
     {"a.txt"}, 24},
    // Standard input alone needs no descriptor kept for files.
    {"standard input alone at the descriptor limit", 0, nullptr, {}, 0, "", "in\r\n\r\n",
     kNormalSteps, true, {}, 24},
};

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, EndWithTheirLinesAndStatus) {
  const FailureCase& c = GetParam();
  FakeOs os;
  os.stdinSource = Reads({"in\n"});
  os.clipboard.refuseOpening = c.refuseOpening;
  os.clipboard.placeFailure = c.placeFailure;
  os.failAllocationsOfSize = c.failSizes;
  os.clipboard.hasItem = true;  // what an earlier program left there
  // The earlier item ends in a NUL as a placed one does, so the runner's dropping of the last byte
  // gives "earlier".
  os.clipboard.item = std::string("earlier") + '\0';
  os.files["a.txt"] = File("a1\n");
  os.keepDescriptorError = c.keepDescriptorError;
  RunResult o = RunTool(os, c.args);
  EXPECT_EQ(o.status, c.status);
  EXPECT_EQ(o.err, c.err);
  EXPECT_EQ(o.out, c.out);
  EXPECT_EQ(o.steps, c.steps);
  // The earlier item is still there only where the clipboard was never emptied: where there was no
  // step at all, or where the first opening was refused.
  EXPECT_EQ(o.hasItem, c.hasItem || c.steps.empty() || c.steps[0] == "refused");
  if (c.steps.empty() || c.steps[0] == "refused") {
    EXPECT_EQ(o.text, "earlier");
  }
  // Runs that end with status 2 after at most four steps stop before any read. "item not taken",
  // with five steps, has already read stdin.
  if (c.status == 2 && c.steps.size() <= 4) {
    EXPECT_EQ(os.readSizes.size(), 0u) << "nothing may be read";
  }
  // Every allocation is freed on each path, failures included.
  EXPECT_EQ(os.liveAllocations, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, Failures, ::testing::ValuesIn(kFailureRows), RowNames());

// a.txt's line buffer fails, so a.txt adds nothing to the text or the echo and the out-of-memory
// line goes out; b.txt is still read, the status stays 0, and a.txt is closed.
TEST(Run, LineBufferFailureSkipsOnlyThatInput) {
  FakeOs os;
  os.files["a.txt"] = File("a1\n");
  os.files["b.txt"] = File("b1\n");
  os.failAllocationNumber = 2;  // the text buffer is the first, a.txt's line buffer the second
  RunResult o = RunTool(os, {"/c", "a.txt", "b.txt"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.console, kOutOfMemoryLine + "b1\r\n\r\n");
  EXPECT_EQ(o.text, "b1\n");
  EXPECT_EQ(os.openHandles, 0);
}

// b.txt's open runs out of memory. The run ends with status 3 after a.txt's echo, a line end and
// the abnormal-end line. The clipboard was emptied but never filled, so no item is left.
TEST(Run, MemoryRunningOutWhileAFileIsOpenedEndsAbnormally) {
  FakeOs os;
  os.files["a.txt"] = File("a1\n");
  os.files["b.txt"] = File("b1\n");
  os.files["b.txt"].open = FileOpen::NoMemory;
  RunResult o = RunTool(os, {"a.txt", "b.txt", "a.txt"});
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.console, "a1\r\n\r\n\r\n" + std::string(kAbnormalEnd) + "\r\n");
  EXPECT_EQ(o.steps, (Steps{"open", "empty", "close", "open"}));
  EXPECT_FALSE(o.hasItem);
  EXPECT_EQ(os.openHandles, 0);
}

// With standard error in binary mode the message ends in "\n" alone.
TEST(Run, MessagesFollowTheModeOfStandardError) {
  FakeOs os;
  os.binaryStderr = true;
  RunResult o = RunTool(os, {"nope"});
  EXPECT_EQ(o.err, MessageText(kCannotOpenFile, "nope") + "\n");
}

// A 5000-byte name is shown whole in the message, with nothing cut.
TEST(Run, AVeryLongNameIsReportedWhole) {
  std::string name(5000, 'n');
  FakeOs os;
  RunResult o = RunTool(os, {name});
  EXPECT_EQ(o.err, NotOpened(name.c_str()));
}

// --help and --version print and end: no input read, no clipboard step, the
// clipboard as it was. Only a whole argument asks; /? only where slashes do
// not start paths.
struct InfoCase {
  const char* name;
  std::vector<std::string> args;
  bool slashStartsPaths;
  const char* printed;  // what stdout begins with; null: an ordinary run
};

void PrintTo(const InfoCase& row, std::ostream* os) { *os << row.name; }

const InfoCase kInfoRows[] = {
    {.name = "help", .args = {"--help"}, .slashStartsPaths = true, .printed = "Usage: cliptee"},
    {.name = "help after a file", .args = {"a.txt", "/n", "--help"}, .slashStartsPaths = true,
     .printed = "Usage: cliptee"},
    {.name = "version", .args = {"--version"}, .slashStartsPaths = true,
     .printed = "cliptee " CLIPTEE_VERSION "\r\n"},
    {.name = "the first of both", .args = {"--version", "--help"}, .slashStartsPaths = true,
     .printed = "cliptee "},
    {.name = "/? on Windows", .args = {"/?"}, .slashStartsPaths = false,
     .printed = "Usage: cliptee"},
    {.name = "/? elsewhere is an option", .args = {"/?"}, .slashStartsPaths = true,
     .printed = nullptr},
    {.name = "a path to --help is a file", .args = {"./--help"}, .slashStartsPaths = true,
     .printed = nullptr},
    {.name = "--helpx is a file", .args = {"--helpx"}, .slashStartsPaths = true,
     .printed = nullptr},
};

class HelpAndVersion : public ::testing::TestWithParam<InfoCase> {};

TEST_P(HelpAndVersion, TouchNothing) {
  const InfoCase& c = GetParam();
  FakeOs os;
  os.slashStartsPaths = c.slashStartsPaths;
  os.stdinSource = Reads({"typed\n"}, true);
  os.clipboard.hasItem = true;
  // The length 8 keeps the NUL, which converting the plain literal would stop before; the runner
  // drops it again.
  os.clipboard.item = std::string("earlier\0", 8);
  RunResult o = RunTool(os, c.args);
  EXPECT_EQ(o.status, 0);
  // An ordinary run here names a missing file or takes /? as an option, so it only needs the
  // normal clipboard steps.
  if (c.printed == nullptr) {
    EXPECT_EQ(o.steps, kNormalSteps);
    return;
  }
  // rfind from position 0 can only match at the start, so this checks that stdout begins with
  // printed.
  EXPECT_EQ(o.out.rfind(c.printed, 0), 0u) << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(o.steps.empty());
  EXPECT_EQ(o.text, "earlier");
  EXPECT_TRUE(os.readSizes.empty()) << "input was read";
}

INSTANTIATE_TEST_SUITE_P(Table, HelpAndVersion, ::testing::ValuesIn(kInfoRows), RowNames());

TEST(Run, HelpListsTheOptionsAndTheClipboardsOwnLines) {
  FakeOs os;
  RunResult o = RunTool(os, {"--help"});
  // The help text lists the options with two spaces before "/c" and holds a line ending in "the
  // clipboard notes" with its CRLF.
  EXPECT_NE(o.out.find("  /c "), std::string::npos) << "the options are not listed";
  EXPECT_NE(o.out.find("the clipboard notes\r\n"), std::string::npos)
      << "the platform's clipboard lines are missing";
}

}  // namespace
}  // namespace cliptee::test
