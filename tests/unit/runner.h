// One runner for the unit tests: the whole process frame over a FakeOs.
#pragma once

#include <string>
#include <vector>

#include "fake_os.h"

namespace cliptee::test {

struct Outcome {
  int status = -1;
  std::string out, err, console;
  std::vector<std::string> steps;  // the clipboard's
  bool hasItem = false;
  std::string text;  // the item without its NUL
};

// Runs cliptee args (entry 0 is added) the way the frame does, over os.
Outcome RunTool(FakeOs& os, std::vector<std::string> args);

// Stdin fed in one read per string; reads never wait unless told.
Source Reads(std::vector<std::string> reads, bool mayWait = false);

}  // namespace cliptee::test
