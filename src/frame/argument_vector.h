// The arguments the frame hands to the run; entry 0 is the program's own path.
#pragma once

namespace cliptee {

struct ArgumentVector {
  int count = 0;
  char** entries = nullptr;  // count entries, then a null entry
};

}  // namespace cliptee
