// The fuzz targets' model of the line rules, as the unit tests ask it.
#pragma once

#include <cstdint>
#include <string>

#include "app/options.h"
#include "input_model.h"

namespace cliptee::test {

// The fuzz model's case for input, which must outlive it.
inline fuzz::InputCase ModelCase(const RunOptions& options, const std::string& input,
                                 bool textIn = true, bool textOut = true) {
  fuzz::InputCase c;
  c.options = options;
  c.textIn = textIn;
  c.textOut = textOut;
  c.bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  c.size = input.size();
  return c;
}

}  // namespace cliptee::test
