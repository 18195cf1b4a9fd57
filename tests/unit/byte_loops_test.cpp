// The byte loops against their plain versions, and the echo's Lines against Bytes and LineEnd.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/byte_loops.h"
#include "app/text_output.h"
#include "fake_os.h"

namespace cliptee::test {
namespace {

constexpr std::size_t kBufferSize = 16384;  // TextOutput's buffer, whose writes are checked

struct Row {
  std::string name;
  std::string bytes;
  std::size_t before = 0;  // bytes already in the echo's buffer, by Bytes
  // Lines takes whole lines in pieces of about this many bytes; 0: all at once.
  std::size_t piece = 0;
};

// What the plain CR LF copy makes of all the bytes.
std::string WithCrLfs(const std::string& bytes) {
  std::string out(2 * bytes.size(), '\0');
  const char* data = bytes.data();
  char* end = plain::CopyWithCrLfs(out.data(), out.data() + out.size(), data,
                                   bytes.data() + bytes.size());
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

// No LF and no CR, and each byte unlike its neighbours, so that a byte that
// lands one place off shows.
std::string Filler(std::size_t size) {
  std::string s(size, ' ');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('!' + i % 90);
  return s;
}

std::string Repeated(const std::string& part, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += part;
  return s;
}

std::string Where(const std::string& got, const std::string& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         ", first difference at " + std::to_string(at);
}

// Lines takes whole lines: the row's bytes, with an LF added when they end otherwise.
std::string WholeLines(const std::string& bytes) {
  return bytes.empty() || bytes.back() == '\n' ? bytes : bytes + '\n';
}

// Cuts after an LF once a piece has about size bytes.
std::vector<std::string> LinePieces(const std::string& lines, std::size_t size) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (from < lines.size()) {
    std::size_t end = from + (size == 0 ? lines.size() : size);
    std::size_t cut = end >= lines.size() ? lines.size() : lines.rfind('\n', end - 1) + 1;
    if (cut <= from) cut = lines.find('\n', from) + 1;
    pieces.push_back(lines.substr(from, cut - from));
    from = cut;
  }
  return pieces;
}

std::vector<std::string> Writes(const FakeOs& os) {
  std::vector<std::string> writes;
  for (const std::string& e : os.events)
    if (e.rfind("write out ", 0) == 0) writes.push_back(e);
  return writes;
}

// Each piece from a block of its own size, so that a sanitizer sees any read past it.
std::unique_ptr<char[]> ExactCopy(const std::string& bytes) {
  auto copy = std::make_unique<char[]>(bytes.size());
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

// copy over the row's bytes into a block with guard bytes behind it: (what
// it returned, the bytes it wrote, or a complaint that it wrote past).
struct Copied {
  std::size_t returned;
  std::string bytes;
  std::string overrun;
};

using Copy = std::size_t (*)(char*, const char*, std::size_t);

Copied RunCopy(Copy copy, const Row& row) {
  constexpr std::size_t kGuard = 64;
  std::size_t size = row.bytes.size();
  auto from = ExactCopy(row.bytes);
  auto to = std::make_unique<char[]>(size + kGuard);
  std::memset(to.get(), '#', size + kGuard);
  std::size_t n = copy(to.get(), from.get(), size);
  Copied c{n, std::string(to.get(), n <= size ? n : size), ""};
  for (std::size_t i = size; i < size + kGuard && c.overrun.empty(); ++i)
    if (to[i] != '#') c.overrun = "wrote past to[size) at " + std::to_string(i);
  return c;
}

// A copying loop against its plain version: the same result and, unless
// that is kHasNul, the same bytes.
std::string CheckCopy(const std::string& name, Copy loop, Copy plainLoop, const Row& row) {
  Copied got = RunCopy(loop, row);
  if (!got.overrun.empty()) return name + ": " + got.overrun;
  Copied want = RunCopy(plainLoop, row);
  if (got.returned != want.returned)
    return name + ": returned " + std::to_string(got.returned) + ", plain " +
           std::to_string(want.returned);
  if (got.returned != kHasNul && got.bytes != want.bytes)
    return name + ": " + Where(got.bytes, want.bytes);
  return "";
}

std::string CheckRemove(const Row& row) {
  std::size_t size = row.bytes.size();
  auto got = ExactCopy(row.bytes);
  auto want = ExactCopy(row.bytes);
  std::size_t n = RemoveCarriageReturns(got.get(), size);
  std::size_t m = plain::RemoveCarriageReturns(want.get(), size);
  std::string a(got.get(), n), b(want.get(), m);
  return a == b ? "" : "remove: " + Where(a, b);
}

// The echo's loop into buffers of many sizes, with guard bytes on either side:
// what it gave is what the plain version makes of the bytes it took, and it
// stopped early, or took nothing, only where its header says it may.
std::string CheckCrLfs(const Row& row) {
  constexpr std::ptrdiff_t kGuard = 64;
  // Every size of free space up to where runs of chunks start to fit, where the words,
  // the chunks and the last bytes each take their turn, short of more than
  // all the bytes need; then about what they need.
  constexpr std::ptrdiff_t kEveryFreeSpaceTo = 160;
  std::ptrdiff_t size = static_cast<std::ptrdiff_t>(row.bytes.size());
  std::string want = WithCrLfs(row.bytes);
  std::ptrdiff_t need = static_cast<std::ptrdiff_t>(want.size());
  std::vector<std::ptrdiff_t> freeSpaces;
  for (std::ptrdiff_t freeSpace = 0; freeSpace <= std::min(kEveryFreeSpaceTo, need); ++freeSpace)
    freeSpaces.push_back(freeSpace);
  for (std::ptrdiff_t freeSpace : {need - 1, need, need + 200})
    if (freeSpace > kEveryFreeSpaceTo) freeSpaces.push_back(freeSpace);
  auto from = ExactCopy(row.bytes);
  std::string block(static_cast<std::size_t>(std::max(need + 200, kEveryFreeSpaceTo) + 2 * kGuard), '#');
  char* to = block.data() + kGuard;
  const std::string guard(kGuard, '#');
  for (std::ptrdiff_t freeSpace : freeSpaces) {
    const char* data = from.get();
    const char* end = data + size;
    char* out = CopyWithCrLfs(to, to + freeSpace, data, end);
    if (block.compare(0, kGuard, guard) != 0 ||
        block.compare(static_cast<std::size_t>(kGuard + freeSpace), kGuard, guard) != 0)
      return "CR LFs into " + std::to_string(freeSpace) + ": wrote outside its free space";
    // The plain version's output of the bytes taken is the start of its output of all.
    std::ptrdiff_t taken = data - from.get();
    std::ptrdiff_t lfs = std::count(static_cast<const char*>(from.get()), data, '\n');
    std::string gave(to, static_cast<std::size_t>(out - to));
    if (out - to != taken + lfs || want.compare(0, gave.size(), gave) != 0)
      return "CR LFs into " + std::to_string(freeSpace) + ": " +
             Where(gave, want.substr(0, static_cast<std::size_t>(taken + lfs)));
    if (data != end && end - data >= kCrLfsInputLeft && to + freeSpace - out >= kCrLfsOutputLeft)
      return "CR LFs into " + std::to_string(freeSpace) + ": stopped with " +
             std::to_string(end - data) + " bytes left";
    if (freeSpace < kCrLfsOutputLeft && taken != 0)
      return "CR LFs into " + std::to_string(freeSpace) + ": took " + std::to_string(taken);
    std::memset(to, '#', static_cast<std::size_t>(freeSpace));
  }
  return "";
}

std::string CheckSearches(const Row& row) {
  std::size_t size = row.bytes.size();
  if (size > 0) {
    auto data = ExactCopy(row.bytes);
    std::size_t got = FirstEmptyLine(data.get(), size);
    std::size_t want = plain::FirstEmptyLine(data.get(), size);
    if (got != want)
      return "first empty line at " + std::to_string(got) + ", plain " + std::to_string(want);
  }
  auto data = ExactCopy(row.bytes);
  char* got = AfterLastLf(data.get(), data.get() + size);
  char* want = plain::AfterLastLf(data.get(), data.get() + size);
  if (got != want)
    return "after the last LF at " + std::to_string(got - data.get()) + ", plain " +
           std::to_string(want - data.get());
  return "";
}

// Against the same lines through Bytes and LineEnd one by one: the same bytes,
// and the same writes, each of a full buffer but the last.
std::string CheckLines(const Row& row) {
  std::string lines = WholeLines(row.bytes);
  std::string before = Filler(row.before);
  FakeOs os, reference;
  // On the heap, so that a sanitizer sees a store past the buffer at the object's end.
  auto out = std::make_unique<TextOutput>(os, os.StdOut(), true);
  auto byLine = std::make_unique<TextOutput>(reference, reference.StdOut(), true);
  out->Bytes(before.data(), before.size());
  byLine->Bytes(before.data(), before.size());
  for (const std::string& piece : LinePieces(lines, row.piece)) {
    auto copy = ExactCopy(piece);
    out->Lines(copy.get(), piece.size());
  }
  for (const std::string& line : LinePieces(lines, 1)) {
    byLine->Bytes(line.data(), line.size() - 1);
    byLine->LineEnd();
  }
  out->Flush();
  byLine->Flush();
  std::string want = before + WithCrLfs(lines);
  if (os.out != want) return "lines: " + Where(os.out, want);
  if (reference.out != want) return "line by line: " + Where(reference.out, want);
  std::vector<std::string> writes = Writes(os);
  if (writes != Writes(reference)) return "lines: the writes differ from line by line";
  for (std::size_t i = 0; i + 1 < writes.size(); ++i)
    if (writes[i] != "write out " + std::to_string(kBufferSize)) return "lines: " + writes[i];
  return "";
}

// The one runner: every loop on every row; after a few failing rows, only their count.
void ExpectRows(const std::vector<Row>& rows) {
  int failed = 0;
  for (const Row& row : rows) {
    bool nul = row.bytes.find('\0') != std::string::npos;
    for (const std::string& problem :
         {CheckRemove(row),
          CheckCopy("copy", CopyDroppingCarriageReturns, plain::CopyDroppingCarriageReturns, row),
          CheckCopy("copy unless NUL", CopyDroppingCarriageReturnsUnlessNul,
                    plain::CopyDroppingCarriageReturnsUnlessNul, row),
          nul ? std::string() : CheckLines(row), nul ? std::string() : CheckCrLfs(row),
          CheckSearches(row)}) {
      if (problem.empty()) continue;
      if (++failed <= 10) ADD_FAILURE() << row.name << ": " << problem;
    }
  }
  EXPECT_EQ(failed, 0) << "failures in " << rows.size() << " rows";
}

std::string Marked(std::size_t size, std::size_t at, const std::string& mark) {
  std::string s = Filler(size);
  return s.replace(at, mark.size(), mark);
}

// The row, and the row after a CR: a CR close to the start takes the copy
// past its search for CRs that are far apart, into its loops.
void AddWithCarriageReturnFirst(std::vector<Row>& rows, const Row& row) {
  rows.push_back(row);
  Row led = row;
  led.name = "CR, " + row.name;
  led.bytes = "\r" + row.bytes;
  rows.push_back(led);
}

// The plain versions, which the rows hold the loops to, on a few bytes worked out by hand.
struct Example {
  std::string name;
  std::string bytes;
  std::string withoutCarriageReturns;  // also what the copy unless NUL gives, if no NUL
  std::string withCrLfs;
  std::size_t firstEmptyLine;
  std::size_t afterLastLf;
};

// A failing row is named, not dumped byte by byte.
void PrintTo(const Example& e, std::ostream* os) { *os << e.name; }

class PlainVersions : public ::testing::TestWithParam<Example> {};

TEST_P(PlainVersions, DropAndAddWhatTheRowSays) {
  const Example& e = GetParam();
  std::string copy(e.bytes.size(), '#');
  std::size_t n = plain::CopyDroppingCarriageReturns(copy.data(), e.bytes.data(), e.bytes.size());
  EXPECT_EQ(copy.substr(0, n), e.withoutCarriageReturns);
  std::string inPlace = e.bytes;
  inPlace.resize(plain::RemoveCarriageReturns(inPlace.data(), inPlace.size()));
  EXPECT_EQ(inPlace, e.withoutCarriageReturns);
  bool nul = e.bytes.find('\0') != std::string::npos;
  n = plain::CopyDroppingCarriageReturnsUnlessNul(copy.data(), e.bytes.data(), e.bytes.size());
  EXPECT_EQ(n, nul ? kHasNul : e.withoutCarriageReturns.size());
  EXPECT_EQ(WithCrLfs(e.bytes), e.withCrLfs);
  EXPECT_EQ(plain::FirstEmptyLine(e.bytes.data(), e.bytes.size()), e.firstEmptyLine);
  std::string lines = e.bytes;
  EXPECT_EQ(plain::AfterLastLf(lines.data(), lines.data() + lines.size()) - lines.data(),
            static_cast<std::ptrdiff_t>(e.afterLastLf));
}

// Free space for three bytes: a CR LF that does not fit whole is left for later.
TEST(PlainCopyWithCrLfs, TakesOnlyWhatFits) {
  std::string bytes = "ab\ncd", out(3, '#');
  const char* data = bytes.data();
  char* end = plain::CopyWithCrLfs(out.data(), out.data() + 3, data, bytes.data() + bytes.size());
  EXPECT_EQ(std::string(out.data(), end), "ab");
  EXPECT_EQ(data - bytes.data(), 2);
}

using namespace std::string_literals;
INSTANTIATE_TEST_SUITE_P(
    Examples, PlainVersions,
    ::testing::Values(
        Example{.name = "CrLfAndLoneCr",
                .bytes = "a\r\nb\r",
                .withoutCarriageReturns = "a\nb",
                .withCrLfs = "a\r\r\nb\r",
                .firstEmptyLine = 5,
                .afterLastLf = 3},
        Example{.name = "EmptyLinesFirst",
                .bytes = "\n\nx\n",
                .withoutCarriageReturns = "\n\nx\n",
                .withCrLfs = "\r\n\r\nx\r\n",
                .firstEmptyLine = 0,
                .afterLastLf = 4},
        Example{.name = "EmptyLineAfterCrLf",
                .bytes = "x\r\n\ny",
                .withoutCarriageReturns = "x\n\ny",
                .withCrLfs = "x\r\r\n\r\ny",
                .firstEmptyLine = 3,
                .afterLastLf = 4},
        Example{.name = "NoLineEnd",
                .bytes = "no line end",
                .withoutCarriageReturns = "no line end",
                .withCrLfs = "no line end",
                .firstEmptyLine = 11,
                .afterLastLf = 0},
        Example{.name = "Nul",
                .bytes = "a\0\r\n"s,
                .withoutCarriageReturns = "a\0\n"s,
                .withCrLfs = "a\0\r\r\n"s,
                .firstEmptyLine = 4,
                .afterLastLf = 4}),
    [](const ::testing::TestParamInfo<Example>& info) { return info.param.name; });

TEST(ByteLoops, EveryLengthWithAMarkAtEveryPlace) {
  std::vector<Row> rows = {{.name = "empty", .bytes = ""}};
  for (std::size_t size = 1; size <= 80; ++size)
    for (std::size_t at = 0; at < size; ++at)
      for (const std::string mark : {"\n", "\r", "\r\n", "\n\n"})
        if (at + mark.size() <= size)
          AddWithCarriageReturnFirst(
              rows, {.name = std::to_string(size) + " bytes, mark at " + std::to_string(at),
                     .bytes = Marked(size, at, mark)});
  ExpectRows(rows);
}

// A NUL anywhere, alone or among CRs, in every place a run, a chunk or the
// last bytes take it.
TEST(ByteLoops, ANulAnywhere) {
  std::vector<Row> rows;
  for (std::size_t size = 1; size <= 200; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      std::string bytes = Marked(size, at, std::string(1, '\0'));
      rows.push_back({.name = std::to_string(size) + " bytes, NUL at " + std::to_string(at),
                      .bytes = bytes});
      for (std::size_t cr = 0; cr < size; cr += 7)
        if (cr != at) bytes[cr] = '\r';
      rows.push_back({.name = std::to_string(size) + " bytes with CRs, NUL at " +
                              std::to_string(at),
                      .bytes = bytes});
    }
  }
  ExpectRows(rows);
}

TEST(ByteLoops, RunsOfMarks) {
  std::vector<Row> rows;
  for (std::size_t n = 1; n <= 70; ++n) {
    rows.push_back({.name = std::to_string(n) + " LFs", .bytes = std::string(n, '\n')});
    rows.push_back({.name = std::to_string(n) + " CRs", .bytes = std::string(n, '\r')});
    rows.push_back({.name = std::to_string(n) + " CR LFs", .bytes = Repeated("\r\n", n)});
    rows.push_back({.name = std::to_string(n) + " LFs inside",
                    .bytes = Filler(n % 17) + std::string(n, '\n') + Filler(n % 23)});
    rows.push_back({.name = std::to_string(n) + " CRs inside",
                    .bytes = Filler(n % 19) + std::string(n, '\r') + Filler(n % 29)});
  }
  for (std::size_t size : {2, 100, 1000, 4097}) {
    for (char mark : {'\n', '\r'}) {
      std::string bytes = Filler(size);
      bytes.front() = bytes.back() = mark;
      rows.push_back(
          {.name = std::to_string(size) + " bytes, mark first and last", .bytes = bytes});
    }
  }
  ExpectRows(rows);
}

// Where the chunks of 16 and runs of 64 end, and the input with them.
TEST(ByteLoops, MarksNearTheEnd) {
  std::vector<Row> rows;
  for (std::size_t size : {31, 32,  33,  47,  48,  49,  63,  64,  65,  79,  80,  81,  95, 96,
                           97, 127, 128, 129, 143, 144, 145, 159, 160, 161, 511, 512, 513}) {
    for (std::size_t back = 1; back <= 40 && back <= size; ++back) {
      for (const std::string mark : {"\n", "\r", "\r\n"}) {
        if (back < mark.size()) continue;
        AddWithCarriageReturnFirst(rows, {.name = std::to_string(size) + " bytes, mark " +
                                                  std::to_string(back) + " from the end",
                                          .bytes = Marked(size, size - back, mark)});
      }
      std::string two = Marked(size, size - back, "\r");
      // A byte, not replace(size - 1, 1, "\r"): g++ 12 at -O3 takes that for
      // an overlapping memcpy and warns (-Wrestrict, GCC bug 105329).
      two.back() = '\r';
      AddWithCarriageReturnFirst(rows,
                                 {.name = std::to_string(size) + " bytes, CR at the end and " +
                                          std::to_string(back) + " from it",
                                  .bytes = two});
    }
  }
  ExpectRows(rows);
}

TEST(ByteLoops, EchoAcrossTheBufferBoundary) {
  std::string numbered;
  for (int i = 0; numbered.size() < 3 * kBufferSize; ++i)
    numbered += std::to_string(100000 + i) + "\n";
  std::string mixed;
  for (std::size_t i = 0; mixed.size() < 3 * kBufferSize; ++i) mixed += Filler(i * 37 % 101) + "\n";
  std::string blank(kBufferSize + 100, '\n');
  std::vector<Row> rows;
  for (std::size_t piece : {0, 1, 100, 512}) {
    for (std::size_t before : {0, 1, 15, 16, 100, 16300, 16336, 16383, 16384, 16385, 40000}) {
      std::string at = " from " + std::to_string(before) + " in pieces of " + std::to_string(piece);
      rows.push_back(
          {.name = "numbered" + at, .bytes = numbered, .before = before, .piece = piece});
      rows.push_back({.name = "mixed" + at, .bytes = mixed, .before = before, .piece = piece});
      rows.push_back({.name = "blank" + at, .bytes = blank, .before = before, .piece = piece});
    }
  }
  // The last LFs of an input, each made CR LF, where the buffer has little free space left.
  for (std::size_t before = kBufferSize - 100; before <= kBufferSize; ++before)
    for (std::size_t n = 1; n <= 40; ++n)
      rows.push_back({.name = std::to_string(n) + " LFs from " + std::to_string(before),
                      .bytes = std::string(n, '\n'),
                      .before = before});
  // Every place near the end of the buffer for a CR LF, a short line and a long one.
  for (std::size_t before = kBufferSize - 200; before <= kBufferSize; ++before) {
    std::string at = " from " + std::to_string(before);
    rows.push_back({.name = "LFs" + at, .bytes = std::string(300, '\n'), .before = before});
    rows.push_back(
        {.name = "short lines" + at, .bytes = Repeated("abcdef\n", 50), .before = before});
    rows.push_back({.name = "long lines" + at,
                    .bytes = Repeated(Filler(70) + "\n", 5),
                    .before = before,
                    .piece = 80});
  }
  ExpectRows(rows);
}

TEST(ByteLoops, SeededRandomInputs) {
  const char alphabet[] = {'\n', '\n', '\r', '\r', 'x', 'y', ' ', '\0', '\x1a', '\xff'};
  std::vector<Row> rows;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    std::size_t size = random() % (seed % 10 == 0 ? 40000 : 700);
    // From mostly marks to hardly any.
    unsigned plain = random() % 200;
    std::string bytes(size, ' ');
    for (char& c : bytes)
      c = random() % 200 < plain ? static_cast<char>('a' + random() % 26)
                                 : alphabet[random() % sizeof alphabet];
    rows.push_back({.name = "seed " + std::to_string(seed),
                    .bytes = bytes,
                    .before = random() % 3 == 0 ? kBufferSize - random() % 300 : random() % 100,
                    .piece = random() % 2 == 0 ? 0 : 1 + random() % 600});
  }
  ExpectRows(rows);
}

}  // namespace
}  // namespace cliptee::test
