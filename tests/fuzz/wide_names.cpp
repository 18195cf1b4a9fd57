// Fuzz target: Windows names from the command line's units to the run's bytes and back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "frame/long_path.h"
#include "frame/split_command_line.h"
#include "common/wtf8.h"

namespace {

using cliptee::DecodeWtf8;
using cliptee::EncodeWtf8;
using cliptee::Wtf8Size;

// The input as units: every unit comes back from its bytes, and the bytes
// are what any other units never give.
void UnitsComeBack(const std::u16string& units) {
  std::string bytes(Wtf8Size(units.data(), units.size()), '\0');
  std::size_t written = EncodeWtf8(units.data(), units.size(), bytes.data());
  FUZZ_CHECK(written == bytes.size(), "%zu bytes written, %zu counted", written, bytes.size());
  FUZZ_CHECK(bytes.size() <= 3 * units.size(), "%zu bytes for %zu units", bytes.size(),
             units.size());
  std::u16string back(bytes.size(), u'\0');
  std::optional<std::size_t> n = DecodeWtf8(bytes.data(), bytes.size(), back.data());
  FUZZ_CHECK(n.has_value(), "the bytes of %zu units refused", units.size());
  back.resize(*n);
  FUZZ_CHECK(back == units, "%zu units came back as %zu others", units.size(), back.size());
}

// The input as bytes: what is taken is exactly the bytes of what it gives.
void BytesAreOneName(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::u16string units(size, u'\0');
  std::optional<std::size_t> n = DecodeWtf8(text, size, units.data());
  FUZZ_CHECK(n == DecodeWtf8<char16_t>(text, size, nullptr), "counting and decoding disagree");
  if (!n) return;
  std::string again(Wtf8Size(units.data(), *n), '\0');
  EncodeWtf8(units.data(), *n, again.data());
  FUZZ_CHECK(again.size() == size && std::memcmp(again.data(), text, size) == 0,
             "%zu bytes taken for a name whose bytes are %zu others", size, again.size());
  // A piece ends where a character starts, so that it decodes alone.
  for (std::size_t freeSpace = 1; freeSpace <= 8 && freeSpace < size; ++freeSpace) {
    std::size_t piece = cliptee::Wtf8Piece(text, size, freeSpace);
    FUZZ_CHECK(piece > 0 && piece <= freeSpace, "a piece of %zu bytes in %zu", piece, freeSpace);
    FUZZ_CHECK(freeSpace < 4 || DecodeWtf8<char16_t>(text, piece, nullptr).has_value(),
               "a piece of %zu bytes cut inside a character", piece);
  }
}

// The same rules as the bytes' splitting: a unit above 0x7F stands as one
// plain letter would.
void SplitsAsBytes(const std::u16string& units) {
  std::u16string line(units);
  std::string shadow;
  for (char16_t& u : line) {
    if (u == 0) u = u'z';
    shadow += u < 0x80 ? static_cast<char>(u) : 'a';
  }
  std::vector<char16_t> wide(cliptee::SplitBlockSize(line.c_str()));
  std::vector<const char16_t*> wideEntries(line.size() + 1);
  std::size_t count = cliptee::SplitWideCommandLine(line.c_str(), wide.data(), wideEntries.data());
  std::vector<char> bytes(cliptee::SplitBlockSize(shadow.c_str()));
  std::vector<const char*> byteEntries(shadow.size() + 1);
  std::size_t byteCount = cliptee::SplitCommandLine(shadow.c_str(), cliptee::LeadByteTable{},
                                                    bytes.data(), byteEntries.data());
  FUZZ_CHECK(count == byteCount, "%zu entries from the units, %zu from the bytes", count,
             byteCount);
  for (std::size_t i = 0; i < count; ++i) {
    std::string mapped;
    for (const char16_t* p = wideEntries[i]; *p != 0; ++p)
      mapped += *p < 0x80 ? static_cast<char>(*p) : 'a';
    FUZZ_CHECK(mapped == byteEntries[i], "entry %zu differs from the bytes' split", i);
  }
}

void LongFormIsTheFullPath(const std::u16string& full) {
  std::u16string out(full.size() + cliptee::kLongPathExtraUnits + 1, u'\x7f');
  std::size_t n = cliptee::LongPathForm(full.data(), full.size(), out.data());
  if (n == 0) return;
  FUZZ_CHECK(full.size() >= cliptee::kMaxPathUnits, "a short path of %zu units prefixed",
             full.size());
  FUZZ_CHECK(n <= full.size() + cliptee::kLongPathExtraUnits && out[n] == u'\0',
             "%zu units written for %zu", n, full.size());
  FUZZ_CHECK(cliptee::IsVerbatimPath(out.c_str()), "the long form is not verbatim");
  // The path itself follows the prefix unchanged (a share's two backslashes
  // become the one after UNC).
  std::u16string tail = out.substr(n - (full.size() - 2), full.size() - 2);
  FUZZ_CHECK(tail == full.substr(2), "the path is not kept after the prefix");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  UnitsComeBack(units);
  BytesAreOneName(data, size);
  SplitsAsBytes(units);
  // Long enough to need the prefix: the input after a drive's or a share's start.
  std::u16string padding(cliptee::kMaxPathUnits, u'p');
  LongFormIsTheFullPath(u"C:\\" + units + padding);
  LongFormIsTheFullPath(u"\\\\" + units + padding);
  LongFormIsTheFullPath(units);
  return 0;
}
