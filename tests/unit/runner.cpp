// The unit tests' runner: arguments in, statuses, streams and clipboard out.
#include "runner.h"

#include "frame/process.h"

namespace cliptee::test {

// Entry 0 is put in front as a program path. entries points into args' own strings and ends in a
// null, as argv does, so args must stay unchanged until RunProcess returns.
Outcome RunTool(FakeOs& os, std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/cliptee");
  std::vector<char*> entries;
  for (std::string& a : args) entries.push_back(a.data());
  entries.push_back(nullptr);
  ArgumentVector vector{static_cast<int>(args.size()), entries.data()};

  Outcome o;
  try {
    o.status = RunProcess(vector, os, os.clipboards);
  } catch (const Terminated& t) {
    o.status = static_cast<int>(t.status);
  }
  o.out = os.out;
  o.err = os.err;
  o.console = os.console;
  o.steps = os.clipboard.steps;
  o.hasItem = os.clipboard.hasItem;
  if (o.hasItem) o.text = os.clipboard.item.substr(0, os.clipboard.item.size() - 1);
  return o;
}

Source Reads(std::vector<std::string> reads, bool mayWait) {
  Source s;
  s.reads = std::move(reads);
  s.mayWait = mayWait;
  return s;
}

}  // namespace cliptee::test
