// Fuzz target: the command-line splitter under code page 932 (Shift_JIS lead bytes).
#include <cstddef>
#include <cstdint>

#include "check.h"
#include "split_check.h"

namespace {

// Each of the 256 bytes is checked against the two inclusive ranges, so a wrong table fails before
// any input is split.
cliptee::LeadByteTable Cp932() {
  const unsigned char ranges[12] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0, 0, 0, 0, 0, 0, 0};
  cliptee::LeadByteTable table = cliptee::MakeLeadByteTable(2, ranges);
  for (unsigned b = 0; b < 256; ++b) {
    bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    FUZZ_CHECK(table.lead[b] == lead, "byte 0x%02X: lead %d", b, table.lead[b]);
  }
  return table;
}

// Built and checked once, when the process starts, and shared by every input.
const cliptee::LeadByteTable kTable = Cp932();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cliptee::fuzz::CheckSplit(data, size, kTable);
  return 0;
}
