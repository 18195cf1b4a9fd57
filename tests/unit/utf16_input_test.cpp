// UTF-16 input: the form each input's first bytes give, the decode as reads come, the line rules on characters.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/input_form.h"
#include "app/text_buffer.h"
#include "named_rows.h"
#include "runner.h"
#include "table_file.h"

namespace cliptee::test {
namespace {

using namespace std::string_view_literals;

// UTF-16LE of a UTF-16 string, two bytes a unit.
std::string Le(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}
std::string Be(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  }
  return out;
}
const std::string kLeMark = "\xFF\xFE";
const std::string kBeMark = "\xFE\xFF";

struct FormRow {
  const char* name;
  std::string first;
  TextForm form;
  std::size_t markSize;
};

void PrintTo(const FormRow& row, std::ostream* os) { *os << row.name; }

const FormRow kFormRows[] = {
    {"little-endian mark", "\xFF\xFE", TextForm::Utf16Le, 2},
    {"big-endian mark", "\xFE\xFF", TextForm::Utf16Be, 2},
    {"ASCII then 00", std::string("a\0", 2), TextForm::Utf16Le, 0},
    {"DEL then 00", std::string("\x7F\0", 2), TextForm::Utf16Le, 0},
    {"NUL then 00 is bytes", std::string("\0\0", 2), TextForm::Bytes, 0},
    {"a byte above 7F then 00 is bytes", std::string("\x80\0", 2), TextForm::Bytes, 0},
    {"00 then ASCII is bytes", std::string("\0a", 2), TextForm::Bytes, 0},
    {"ASCII text is bytes", "ab", TextForm::Bytes, 0},
    {"the UTF-8 mark is bytes", "\xEF\xBB", TextForm::Bytes, 0},
    {"FF FF is bytes", "\xFF\xFF", TextForm::Bytes, 0},
    {"one byte is bytes", "\xFF", TextForm::Bytes, 0},
    {"nothing is bytes", "", TextForm::Bytes, 0},
};

class FormRows : public ::testing::TestWithParam<FormRow> {};

TEST_P(FormRows, Detect) {
  const FormRow& row = GetParam();
  InputStart start = DetectInputForm(row.first.data(), row.first.size());
  EXPECT_EQ(start.form, row.form);
  EXPECT_EQ(start.markSize, row.markSize);
}

INSTANTIATE_TEST_SUITE_P(Table, FormRows, ::testing::ValuesIn(kFormRows), RowNames());

// The decoder fed every cut of the bytes into two reads gives the same.
struct DecodeRow {
  const char* name;
  bool bigEndian;
  std::string bytes;
  std::string utf8;
};

void PrintTo(const DecodeRow& row, std::ostream* os) { *os << row.name; }

const DecodeRow kDecodeRows[] = {
    {"ASCII", false, Le(u"ab\r\n"), "ab\r\n"},
    {"two and three bytes", false, Le(u"\u00E9\u65E5"), "\xC3\xA9\xE6\x97\xA5"},
    {"big-endian", true, Be(u"\u00E9\u65E5z"), "\xC3\xA9\xE6\x97\xA5z"},
    {"a pair", false, Le(u"\U0001F600"), "\xF0\x9F\x98\x80"},
    {"a pair, big-endian", true, Be(u"x\U0001F600"), "x\xF0\x9F\x98\x80"},
    {"the highest pair", false, Le(u"\U0010FFFF"), "\xF4\x8F\xBF\xBF"},
    {"a lone first surrogate, then text", false, Le(u"\xD83D" u"a"), "\xED\xA0\xBD" "a"},
    {"a lone second surrogate", false, Le(u"\xDE00"), "\xED\xB8\x80"},
    {"a lone first surrogate at the end", false, Le(u"a\xD83D"), "a\xED\xA0\xBD"},
    {"two first surrogates, then a second", false, Le(u"\xD83D\xD83D\xDE00"),
     "\xED\xA0\xBD\xF0\x9F\x98\x80"},
    {"a lone byte at the end", false, Le(u"a") + "b", "a\xEF\xBF\xBD"},
    {"NUL, Ctrl-Z and U+1A00", false, Le(u"\0\x1A\x1A00"sv), std::string("\0\x1A\xE1\xA8\x80", 5)},
};

class DecodeRows : public ::testing::TestWithParam<DecodeRow> {};

std::string DecodeInReads(bool bigEndian, const std::vector<std::string>& reads) {
  Utf16Decoder decoder(bigEndian);
  std::string out;
  for (const std::string& read : reads) {
    std::string piece(Utf16Decoder::MostOut(read.size()), '\xA5');
    piece.resize(decoder.Decode(read.data(), read.size(), piece.data()));
    out += piece;
  }
  char end[6];
  out.append(end, decoder.Finish(end));
  return out;
}

TEST_P(DecodeRows, EveryCut) {
  const DecodeRow& row = GetParam();
  for (std::size_t cut = 0; cut <= row.bytes.size(); ++cut) {
    std::vector<std::string> reads = {row.bytes.substr(0, cut), row.bytes.substr(cut)};
    EXPECT_EQ(DecodeInReads(row.bigEndian, reads), row.utf8) << "cut at " << cut;
  }
  std::vector<std::string> bytes;
  for (char c : row.bytes) bytes.emplace_back(1, c);
  EXPECT_EQ(DecodeInReads(row.bigEndian, bytes), row.utf8) << "a byte at a time";
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeRows, ::testing::ValuesIn(kDecodeRows), RowNames());

TEST(Utf16Decoder, NeverWritesMoreThanItSays) {
  // Three bytes for each unit, a held byte and a held first surrogate before them.
  Utf16Decoder decoder(false);
  std::string start = Le(u"\xD800") + std::string(1, '\0');
  char out[16];
  EXPECT_EQ(decoder.Decode(start.data(), start.size(), out), 0u);
  std::string units = std::string("\x08") + Le(u"\x0800");
  std::size_t n = decoder.Decode(units.data(), units.size(), out);
  EXPECT_LE(n, Utf16Decoder::MostOut(units.size()));
  EXPECT_EQ(std::string(out, n), "\xED\xA0\x80\xE0\xA0\x80\xE0\xA0\x80");
}

// ---- whole runs over the fake system, as on Windows -------------------------

struct RunRow {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> reads;  // standard input's
  std::string echo;
  std::string text;
  TextForm form;
};

void PrintTo(const RunRow& row, std::ostream* os) { *os << row.name; }

// What PowerShell 5.1 writes for "> file": the mark, then UTF-16LE with CR LF.
const std::string kPowerShell = kLeMark + Le(u"English\r\n\u65E5\u672C\u8A9E\r\n");

const RunRow kRunRows[] = {
    {"as PowerShell writes it", {}, {kPowerShell}, "English\r\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\n\r\n",
     "English\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n\n", TextForm::Utf16Le},
    {"as cmd /u writes it, no mark", {}, {Le(u"hi \u00E9\r\n")}, "hi \xC3\xA9\r\n\r\n",
     "hi \xC3\xA9\n\n", TextForm::Utf16Le},
    {"big-endian with its mark", {}, {kBeMark + Be(u"a\r\nb")}, "a\r\nb\r\n", "a\nb\n",
     TextForm::Utf16Be},
    {"a pair split between two reads", {"/n"},
     {kLeMark + Le(u"x\U0001F600").substr(0, 5), Le(u"x\U0001F600\n").substr(5)}, "",
     "x\xF0\x9F\x98\x80\n\n", TextForm::Utf16Le},
    {"a unit split between two reads", {"/n"}, {kLeMark + "a", std::string("\0\n\0", 3)}, "",
     "a\n\n", TextForm::Utf16Le},
    {"the mark split between two reads", {"/n"}, {"\xFF", "\xFE" + Le(u"a\n")}, "", "a\n\n",
     TextForm::Utf16Le},
    {"CR removed wherever it stands", {"/n"}, {Le(u"a\rb\r\r\n")}, "", "ab\n\n",
     TextForm::Utf16Le},
    {"NUL ends the line's content", {}, {Le(u"ab\0cd\nef\n"sv)}, "ab\r\nef\r\n\r\n", "ab\nef\n\n",
     TextForm::Utf16Le},
    {"a line that starts with NUL is empty", {"/c"}, {Le(u"a\n\0x\nb\n"sv)}, "a\r\n\r\nb\r\n\r\n",
     "a\nb\n", TextForm::Utf16Le},
    {"Ctrl-Z ends the input", {}, {Le(u"a\nb\x1A" u"c\nd\n")}, "a\r\nb\r\n", "a\nb\n",
     TextForm::Utf16Le},
    {"U+1A00 is no Ctrl-Z", {"/n"}, {kLeMark + Le(u"\x1A00\n")}, "", "\xE1\xA8\x80\n\n", TextForm::Utf16Le},
    {"empty lines as /i says", {"/i"}, {Le(u"a\r\n\r\nb")}, "a\r\n\r\nb\r\n", "a\n \nb\n",
     TextForm::Utf16Le},
    {"a lone surrogate is kept", {"/n"}, {kLeMark + Le(u"\xD800x\n")}, "", "\xED\xA0\x80x\n\n",
     TextForm::Utf16Le},
    {"a lone byte at the end", {"/n"}, {Le(u"ab") + "c"}, "", "ab\xEF\xBF\xBD\n",
     TextForm::Utf16Le},
    {"the mark alone", {"/n"}, {kLeMark}, "", "\n", TextForm::Utf16Le},
    {"a byte input stays bytes", {"/n"}, {std::string("\xFF\x00", 2) + "z\n"}, "",
     "\xFF\n\n", TextForm::Bytes},
};

class Utf16Runs : public ::testing::TestWithParam<RunRow> {};

TEST_P(Utf16Runs, Run) {
  const RunRow& row = GetParam();
  FakeOs os;
  os.detectsUtf16 = true;
  os.stdinSource = Reads(row.reads, true);
  RunResult o = RunTool(os, row.args);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, row.echo);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.text, row.text);
  ASSERT_EQ(os.inputs.size(), 1u);
  EXPECT_EQ(os.inputs[0].start, 0u);
  EXPECT_EQ(os.inputs[0].form, row.form);
  // The echo of a UTF-16 input goes out through the conversion, all of it.
  std::string converted;
  for (const std::string& w : os.utf8Writes) converted += w;
  EXPECT_EQ(converted, row.form == TextForm::Bytes ? "" : row.echo);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf16Runs, ::testing::ValuesIn(kRunRows), RowNames());

// Where a system has no UTF-16 input, the same bytes are bytes.
TEST(Utf16Runs, BytesWhereTheSystemDetectsNone) {
  FakeOs os;
  os.stdinSource = Reads({kPowerShell});
  RunResult o = RunTool(os, {"/n"});
  // The first line ends at its first NUL, the next two begin with one.
  EXPECT_EQ(o.text, "\xFF\xFE" "E\n\n\n");
  ASSERT_EQ(os.inputs.size(), 1u);
  EXPECT_EQ(os.inputs[0].form, TextForm::Bytes);
}

// After the Ctrl-Z of a UTF-16 input nothing more is asked of it.
TEST(Utf16Runs, NothingReadAfterCtrlZ) {
  FakeOs os;
  os.detectsUtf16 = true;
  os.stdinSource = Reads({Le(u"a\x1A"), Le(u"more\n")}, true);
  RunResult o = RunTool(os, {"/n"});
  EXPECT_EQ(o.text, "a\n");
  EXPECT_EQ(std::count(os.events.begin(), os.events.end(), "read stdin"), 1);
}

// Every row of the line rules' table whose input is bytes gives the same
// where each input's form is detected.
TEST(Utf16Runs, LineTableUnchanged) {
  enum Column { kName, kArgs, kReads, kEcho, kText, kColumns };
  TableFile table("lines.tsv", kColumns);
  ASSERT_EQ(table.error(), "");
  int checked = 0;
  for (const TableRow& r : table.rows()) {
    std::vector<std::string> reads = table.List(r, kReads);
    std::string in;
    for (const std::string& read : reads) in += read;
    if (DetectInputForm(in.data(), in.size()).form != TextForm::Bytes) continue;
    FakeOs os;
    os.detectsUtf16 = true;
    os.stdinSource = Reads(reads);
    RunResult o = RunTool(os, table.List(r, kArgs));
    EXPECT_EQ(o.out, table.Bytes(r, kEcho)) << table.Name(r, kName);
    EXPECT_EQ(o.text, table.Bytes(r, kText)) << table.Name(r, kName);
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

// Typed text comes as UTF-8 from the system: its refills are bytes as
// ever, Ctrl-Z ends it, and its echo and its note say it was typed.
TEST(Utf16Runs, TypedTextIsNotedAndEchoedAsTyped) {
  FakeOs os;
  os.detectsUtf16 = true;
  os.typedStdin = true;
  os.stdinSource = Reads({std::string("a\0", 2) + "b\r\n", "caf\xC3\xA9\r\n", "\x1A\r\n"}, true);
  RunResult o = RunTool(os, {});
  EXPECT_EQ(o.text, "a\ncaf\xC3\xA9\n\n");
  EXPECT_EQ(o.out, "a\r\ncaf\xC3\xA9\r\n\r\n");
  ASSERT_EQ(os.inputs.size(), 1u);
  EXPECT_EQ(os.inputs[0].form, TextForm::Typed);
  std::string converted;
  for (const std::string& w : os.utf8Writes) converted += w;
  EXPECT_EQ(converted, o.out);
}

// Named files: each its own form, each noted where its bytes begin.
TEST(Utf16Runs, EachFileItsOwnForm) {
  FakeOs os;
  os.detectsUtf16 = true;
  FakeFile utf16;
  utf16.source.reads = {kLeMark + Le(u"\u00E9\r\n")};
  utf16.source.mayWait = false;
  FakeFile utf8;
  utf8.source.reads = {"\xEF\xBB\xBF" "b\r\n"};
  utf8.source.mayWait = false;
  os.files["u16.txt"] = utf16;
  os.files["u8.txt"] = utf8;
  RunResult o = RunTool(os, {"/c", "u16.txt", "u8.txt", "u16.txt"});
  EXPECT_EQ(o.text, "\xC3\xA9\n\xEF\xBB\xBF" "b\n\xC3\xA9\n");
  ASSERT_EQ(os.inputs.size(), 3u);
  EXPECT_EQ(os.inputs[0].start, 0u);
  EXPECT_EQ(os.inputs[0].form, TextForm::Utf16Le);
  EXPECT_EQ(os.inputs[1].start, 3u);
  EXPECT_EQ(os.inputs[1].form, TextForm::Bytes);
  EXPECT_EQ(os.inputs[2].start, 8u);
  EXPECT_EQ(os.inputs[2].form, TextForm::Utf16Le);
  // The echo: the bytes file as its bytes, each UTF-16 one converted.
  EXPECT_EQ(o.out, "\xC3\xA9\r\n\r\n\xEF\xBB\xBF" "b\r\n\r\n\xC3\xA9\r\n\r\n");
  ASSERT_EQ(os.utf8Writes.size(), 2u);
  EXPECT_EQ(os.utf8Writes[0], "\xC3\xA9\r\n\r\n");
}

// Refills stay within 512 bytes however a UTF-16 input's characters grow
// in UTF-8, and the limits count those UTF-8 bytes: a line of 4,096 bytes
// of UTF-8 (1,366 characters of three) is still kept whole, and the text's
// capacity cuts at its bytes.
TEST(Utf16Runs, LimitsCountUtf8Bytes) {
  std::u16string line(1366, u'\u65E5');
  FakeOs os;
  os.detectsUtf16 = true;
  os.stdinSource = Reads({kLeMark + Le(line + u"\n" + line)}, true);
  RunResult o = RunTool(os, {});
  std::string utf8;
  for (std::size_t i = 0; i < line.size(); ++i) utf8 += "\xE6\x97\xA5";
  EXPECT_EQ(o.text, utf8 + "\n" + utf8 + "\n");
  EXPECT_EQ(o.out, utf8 + "\r\n" + utf8 + "\r\n");
}

// The echo's buffer fills in the middle of a character now and then: each
// piece handed to the conversion still holds whole characters (the fake
// system checks each), and together they are the echo.
TEST(Utf16Runs, EchoInWholeCharacters) {
  std::u16string line;
  for (int i = 0; i < 9000; ++i) line += i % 3 == 0 ? u"\U0001F600" : i % 3 == 1 ? u"\u65E5" : u"e";
  FakeOs os;
  os.detectsUtf16 = true;
  os.stdinSource = Reads({kLeMark + Le(line + u"\r\n" + line)});
  RunResult o = RunTool(os, {});
  std::string utf8;
  for (int i = 0; i < 3000; ++i) utf8 += "\xF0\x9F\x98\x80\xE6\x97\xA5" "e";
  EXPECT_EQ(o.out, utf8 + "\r\n" + utf8 + "\r\n");
  EXPECT_GT(os.utf8Writes.size(), 2u);
  std::string converted;
  for (const std::string& w : os.utf8Writes) converted += w;
  EXPECT_EQ(converted, o.out);
}

TEST(Utf16Runs, CapacityCountsUtf8Bytes) {
  // Lines of 3 * 1000 + 1 bytes of UTF-8 from 2,002 bytes of UTF-16 each.
  std::u16string line(1000, u'\u65E5');
  line += u'\n';
  std::string one = Le(line);
  std::size_t lineBytes = 3001;
  std::size_t fit = TextBuffer::kCapacity / lineBytes;
  std::string in = kLeMark;
  for (std::size_t i = 0; i < fit + 2; ++i) in += one;
  FakeOs os;
  os.detectsUtf16 = true;
  os.stdinSource = Reads({in});
  RunResult o = RunTool(os, {"/n"});
  EXPECT_EQ(o.text.size(), fit * lineBytes);
  EXPECT_NE(o.err.find(std::to_string(fit * lineBytes)), std::string::npos) << o.err;
}

}  // namespace
}  // namespace cliptee::test
