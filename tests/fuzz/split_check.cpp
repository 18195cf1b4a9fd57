// Properties of SplitCommandLine that hold for any line and any lead-byte table.
#include "split_check.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check.h"

namespace cliptee::fuzz {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

struct FreeBlock {
  void operator()(char* p) const { std::free(p); }
};
using Block = std::unique_ptr<char, FreeBlock>;

// Exactly size bytes on the heap, so one byte past them is an ASan report.
Block ExactBlock(std::size_t size) {
  Block b(static_cast<char*>(std::malloc(size)));
  FUZZ_CHECK(b != nullptr, "malloc(%zu) failed", size);
  std::memset(b.get(), 0x7F, size);
  return b;
}

// Whether the bytes of want appear in have in the same order.
bool IsSubsequence(const std::string& want, const char* have, std::size_t haveSize) {
  std::size_t i = 0;
  for (std::size_t j = 0; j < haveSize && i < want.size(); ++j)
    if (have[j] == want[i]) ++i;
  return i == want.size();
}

// The split of a line where no quote plays a part (so a backslash is a plain
// byte too): words between blanks, a lead byte taking the byte after it along
// whatever that byte is. False when a quote stands outside a pair: no model then.
bool PlainSplit(const char* rest, const LeadByteTable& table, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  bool inWord = false;
  for (const char* p = rest; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (table.lead[c] && p[1] != '\0') {
      word += *p;
      word += *++p;
      inWord = true;
    } else if (c == '"') {
      return false;
    } else if (IsBlank(*p)) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += *p;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return true;
}

std::string Show(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& w : v) {
    s += '[';
    for (unsigned char c : w) {
      char hex[8];
      if (c >= 0x20 && c < 0x7F && c != '\\') {
        s += static_cast<char>(c);
      } else {
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        s += hex;
      }
    }
    s += ']';
  }
  return s;
}

}  // namespace

void CheckSplit(const std::uint8_t* data, std::size_t size, const LeadByteTable& table) {
  const void* nul = std::memchr(data, 0, size);
  std::size_t length = nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data) : size;
  Block line = ExactBlock(length + 1);
  std::memcpy(line.get(), data, length);
  line.get()[length] = '\0';

  const char* rest = SkipProgramName(line.get());
  FUZZ_CHECK(rest >= line.get() && rest <= line.get() + length, "rest outside the line");
  std::size_t restLength = std::strlen(rest);
  std::size_t blockSize = SplitBlockSize(line.get());
  FUZZ_CHECK(blockSize == restLength + 1, "block size %zu for %zu bytes after the name",
             blockSize, restLength);

  // First the count alone, then the entries; both must agree.
  Block counted = ExactBlock(blockSize);
  std::size_t count = SplitCommandLine(line.get(), table, counted.get(), nullptr);
  FUZZ_CHECK(count <= restLength, "%zu entries from %zu bytes", count, restLength);
  Block block = ExactBlock(blockSize);
  std::unique_ptr<const char*[]> entries(new const char*[count]);
  std::size_t again = SplitCommandLine(line.get(), table, block.get(), entries.get());
  FUZZ_CHECK(again == count, "count %zu with entries, %zu without", again, count);

  // The entries lie one after the other in the block, each ended by its NUL.
  std::vector<std::string> got;
  std::string joined;
  const char* expect = block.get();
  const char* blockEnd = block.get() + blockSize;
  for (std::size_t i = 0; i < count; ++i) {
    FUZZ_CHECK(entries[i] == expect, "entry %zu at offset %td, expected %td", i,
               entries[i] - block.get(), expect - block.get());
    const void* end = std::memchr(expect, 0, static_cast<std::size_t>(blockEnd - expect));
    FUZZ_CHECK(end != nullptr, "entry %zu has no NUL inside the block", i);
    got.emplace_back(expect, static_cast<const char*>(end));
    joined += got.back();
    expect = static_cast<const char*>(end) + 1;
  }
  std::size_t used = static_cast<std::size_t>(expect - block.get());
  FUZZ_CHECK(std::memcmp(block.get(), counted.get(), used) == 0,
             "the two passes wrote different blocks");

  FUZZ_CHECK(IsSubsequence(joined, rest, restLength),
             "entries %s are not bytes of the line in their order", Show(got).c_str());

  std::vector<std::string> plain;
  if (PlainSplit(rest, table, plain))
    FUZZ_CHECK(got == plain, "split %s, plain split on blanks %s", Show(got).c_str(),
               Show(plain).c_str());
}

}  // namespace cliptee::fuzz
