// A name in a message on a terminal: its controls as escapes; into a file or a pipe byte for byte.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>

#include "common/message_table.h"
#include "named_rows.h"
#include "runner.h"

namespace cliptee::test {
namespace {

struct NameCase {
  const char* name;
  std::string given;     // the name on the command line, and into a pipe
  std::string utf8;      // as a terminal of UTF-8 gets it
  std::string eightBit;  // as a terminal of single bytes gets it
};

void PrintTo(const NameCase& row, std::ostream* os) { *os << row.name; }

// A line of the table whose every field is %s, filled with fields in order, and its end.
std::string Line(std::string format, std::initializer_list<std::string> fields) {
  std::size_t at = 0;
  for (const std::string& field : fields) {
    at = format.find("%s", at);
    format.replace(at, 2, field);
    at += field.size();
  }
  return format + "\r\n";
}

// ESC, BEL and the C1 CSI are what a crafted name would act with: a title,
// OSC 52 into the terminal's clipboard, a cleared screen.
const NameCase kNameRows[] = {
    {"plain", "notes.txt", "notes.txt", "notes.txt"},
    {"a title", "\033]0;owned\007.txt", "\\033]0;owned\\007.txt", "\\033]0;owned\\007.txt"},
    {"OSC 52", "\033]52;c;aGk=\007", "\\033]52;c;aGk=\\007", "\\033]52;c;aGk=\\007"},
    {"CSI clears", "a\033[2Jb", "a\\033[2Jb", "a\\033[2Jb"},
    {"OSC ended by ST", "\033]2;t\033\\", "\\033]2;t\\033\\", "\\033]2;t\\033\\"},
    {"BEL", "ring\a", "ring\\007", "ring\\007"},
    {"CR", "over\rwrite", "over\\015write", "over\\015write"},
    {"LF", "two\nlines", "two\\012lines", "two\\012lines"},
    {"tab", "a\tb", "a\\011b", "a\\011b"},
    {"first and last C0", "\x01\x1F", "\\001\\037", "\\001\\037"},
    {"DEL", "a\x7F", "a\\177", "a\\177"},
    // C1 in UTF-8 is two bytes, both escaped; a terminal of bytes acts on the second.
    {"C1 CSI in UTF-8", "a\xC2\x9B" "31m", "a\\302\\23331m", "a\xC2\\23331m"},
    {"first and last C1", "\xC2\x80\xC2\x9F", "\\302\\200\\302\\237", "\xC2\\200\xC2\\237"},
    {"no-break space is no C1", "a\xC2\xA0" "b", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
    {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt",
     "\xE6\\227\xA5\xE6\\234\xAC.txt"},
    {"Latin", "caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"an emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\\237\\230\\200"},
    // A lone surrogate, as a Windows name may hold one: a character there.
    {"a lone surrogate", "\xED\xA0\x80", "\xED\xA0\x80", "\xED\xA0\\200"},
    // Bytes that start no character: a lone C1 byte would act on a terminal
    // that is not quite UTF-8, and so is escaped, with every other such byte.
    {"a lone C1 byte", "a\x9B" "2J", "a\\2332J", "a\\2332J"},
    {"a lone lead byte", "a\xFF", "a\\377", "a\xFF"},
    {"an overlong ESC", "\xC0\x9B", "\\300\\233", "\xC0\\233"},
    {"a character cut short", "ab\xE6\x97", "ab\\346\\227", "ab\xE6\\227"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "\\364\\220\\200\\200", "\xF4\\220\\200\\200"},
    // The escapes show a name, they do not spell it: a backslash is a folder's
    // end on Windows, and stays.
    {"a backslash", "C:\\dir\\033", "C:\\dir\\033", "C:\\dir\\033"},
};

class ShownNames : public ::testing::TestWithParam<NameCase> {};

struct Shown {
  TerminalControls controls;
  std::string NameCase::*expected;
};
const Shown kTerminals[] = {{TerminalControls::Utf8, &NameCase::utf8},
                            {TerminalControls::EightBit, &NameCase::eightBit},
                            {TerminalControls::None, &NameCase::given}};

// Held in this process or not, the line goes out two ways: both show the name the same.
TEST_P(ShownNames, InTheLineOfAFileThatCannotOpen) {
  const NameCase& c = GetParam();
  for (const Shown& shown : kTerminals) {
    for (bool held : {false, true}) {
      SCOPED_TRACE(testing::Message() << "controls " << static_cast<int>(shown.controls)
                                      << (held ? ", held here" : ""));
      FakeOs os;
      os.stderrControls = shown.controls;
      os.clipboard.holdsHere = held;
      RunResult o = RunTool(os, {c.given});
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.err, Line(kCannotOpenFile, {c.*shown.expected}));
    }
  }
}

// The reason beside the name is the system's, and stays as the system wrote it.
TEST_P(ShownNames, InTheLineOfAFileThatCannotBeRead) {
  const NameCase& c = GetParam();
  for (const Shown& shown : kTerminals) {
    SCOPED_TRACE(testing::Message() << "controls " << static_cast<int>(shown.controls));
    FakeOs os;
    os.stderrControls = shown.controls;
    os.errorPhrase = "the\tsystem's";
    os.files[c.given].source.error = true;
    os.files[c.given].source.mayWait = false;
    RunResult o = RunTool(os, {c.given});
    EXPECT_EQ(o.err, Line(kCannotRead, {c.*shown.expected, "the\tsystem's"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ShownNames, ::testing::ValuesIn(kNameRows), RowNames());

// Longer than a line's buffer: every escape there, none cut, the line in order.
TEST(ShownName, AVeryLongNameOfControlsIsShownWhole) {
  std::string name(3000, '\033');
  std::string escaped;
  for (std::size_t i = 0; i < name.size(); ++i) escaped += "\\033";
  for (bool held : {false, true}) {
    FakeOs os;
    os.stderrControls = TerminalControls::Utf8;
    os.clipboard.holdsHere = held;
    RunResult o = RunTool(os, {name + "\xE6\x97\xA5"});
    EXPECT_EQ(o.err, Line(kCannotOpenFile, {escaped + "\xE6\x97\xA5"}))
        << (held ? "held here" : "");
  }
}

}  // namespace
}  // namespace cliptee::test
