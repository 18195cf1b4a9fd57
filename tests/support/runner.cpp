// The runner: arguments in, statuses, streams and clipboard out.
#include "runner.h"

#include "app/error_output.h"
#include "app/text_input.h"
#include "app/text_output.h"
#include "frame/process.h"

namespace cliptee::test {

// The path goes in as entry 0 and a null pointer ends the entries, as in a real argv. The entries
// point into args, which lives until the run is over.
RunResult RunTool(FakeOs& os, std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/cliptee");
  std::vector<char*> entries;
  for (std::string& a : args) entries.push_back(a.data());
  entries.push_back(nullptr);
  ArgumentVector vector{static_cast<int>(args.size()), entries.data()};

  RunResult r;
  // A Terminated that escapes the run stands for the process ending; its status becomes the run's.
  try {
    r.status = RunProcess(vector, os, os.clipboardChoice);
  } catch (const Terminated& t) {
    r.status = static_cast<int>(t.status);
  }
  r.out = os.out;
  r.err = os.err;
  r.console = os.console;
  r.steps = os.clipboard.steps;
  r.hasItem = os.clipboard.hasItem;
  // The item keeps a NUL as its last byte, so one byte is cut.
  if (r.hasItem) r.text = os.clipboard.item.substr(0, os.clipboard.item.size() - 1);
  return r;
}

std::size_t CollectStandardInput(FakeOs& os, TextBuffer& text, const RunOptions& options,
                                 bool textIn, bool textOut, bool mayWait, Refills refills) {
  // Set up as in the run: the echo goes to standard output. The input is handed that output to
  // flush before a wait only when mayWait, else null. The final Flush moves the echo's last
  // buffered bytes into os.out.
  TextOutput out(os, os.StdOut(), textOut);
  TextInput input(os, os.StdIn(), textIn, mayWait ? &out : nullptr, os.KindOf(os.StdIn()));
  ErrorOutput messages(os, &out);
  std::size_t inOnePiece = ReadLines(input, text, options, out, os, messages, refills);
  out.Flush();
  return inOnePiece;
}

}  // namespace cliptee::test
