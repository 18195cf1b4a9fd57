// One runner for the unit tests and the fuzz targets: the whole process frame over a FakeOs.
#pragma once

#include <string>
#include <vector>

#include "fake_os.h"

namespace cliptee::test {

// What one run of the tool left: its status, its streams and the clipboard.
struct RunResult {
  int status = -1;
  std::string out, err, console;
  std::vector<std::string> steps;  // the clipboard's
  bool hasItem = false;
  std::string text;  // the item without its NUL
};

// Runs cliptee args (entry 0 is added) the way the frame does, over os.
RunResult RunTool(FakeOs& os, std::vector<std::string> args);

}  // namespace cliptee::test
