// One runner for the unit tests and the fuzz targets: the whole process frame over a FakeOs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/line_collector.h"
#include "app/options.h"
#include "app/text_buffer.h"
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

// Standard input alone through the collect loop, into text, set up as the
// run sets it up: the echo to standard output, flushed before a wait where
// the input may wait, and at the end. Returns how many refills went in one
// piece.
std::size_t CollectStandardInput(FakeOs& os, TextBuffer& text, const RunOptions& options,
                                 bool textIn, bool textOut, bool mayWait,
                                 Refills refills = Refills::InOnePiece);

}  // namespace cliptee::test
