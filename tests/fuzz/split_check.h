// The splitter's properties, shared by its fuzz targets for each code page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/split_command_line.h"

namespace cliptee::fuzz {

// Splits the command line in data (up to its first NUL) under table and
// checks the result; aborts on the first property that does not hold.
void CheckSplit(const std::uint8_t* data, std::size_t size, const LeadByteTable& table);

}  // namespace cliptee::fuzz
