// Fuzz target: the command-line splitter under a single-byte code page.
#include <cstddef>
#include <cstdint>

#include "check.h"
#include "split_check.h"

namespace {

// A single-byte code page has no lead bytes, whatever ranges it reports.
cliptee::LeadByteTable SingleByte() {
  const unsigned char ranges[12] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0, 0, 0, 0, 0, 0, 0};
  cliptee::LeadByteTable table = cliptee::MakeLeadByteTable(1, ranges);
  for (unsigned b = 0; b < 256; ++b)
    FUZZ_CHECK(!table.lead[b], "byte 0x%02X taken as a lead byte", b);
  return table;
}

const cliptee::LeadByteTable kTable = SingleByte();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cliptee::fuzz::CheckSplit(data, size, kTable);
  return 0;
}
