// The run: text buffer, clipboard emptied and held, options, inputs, publication.
#include "app/run.h"

#include <charconv>
#include <cstring>

#include "app/failure.h"
#include "app/line_collector.h"
#include "app/messages.h"
#include "app/options.h"
#include "app/text_buffer.h"
#include "app/text_input.h"
#include "app/text_output.h"
#include "clipboard/clipboard_session.h"

namespace cliptee {
namespace {

struct FileCloser {
  Os& os;
  Handle handle;
  ~FileCloser() { os.Close(handle); }
};

// One input read to its end; false when a read failed there, which one
// line reports, naming the input and the system's reason.
bool ReadInput(Os& os, Handle handle, const char* name, bool textMode, TextBuffer& text,
               const RunOptions& options, TextOutput& out) {
  TextInput input(os, handle, textMode, os.ReadMayWait(handle) ? &out : nullptr,
                  os.KindOf(handle));
  ReadLines(input, text, options, out, os);
  if (!input.failed()) return true;
  char reason[200];
  os.DescribeError(input.error(), reason, sizeof reason);
  WriteErrorLine(os, out, {"cliptee: cannot read ", name, ": ", reason});
  return false;
}

void ReportCut(Os& os, TextOutput& out, std::size_t size) {
  char line[160] = "cliptee: the text is longer than 8388607 bytes; the clipboard holds its first ";
  std::size_t used = std::strlen(line);
  used = static_cast<std::size_t>(std::to_chars(line + used, line + sizeof line, size).ptr - line);
  WriteErrorLine(os, out, line, used, " bytes, up to the line that did not fit");
}

constexpr char kUsage[] =
    "Usage: cliptee [/n] [/c | /i] [FILE...]\n"
    "Copies standard input, or each FILE in turn, to the clipboard as one text\n"
    "whose lines end with LF, echoing every line to standard output.\n"
    "\n"
    "  /n         no echo\n"
    "  /c         leave empty lines out of the text\n"
    "  /i         turn each empty line into one space\n"
    "  --help     this text; --version: the version\n"
    "\n";

void PrintInfo(Os& os, TextOutput& out, InfoRequest info) {
  if (info == InfoRequest::Version) {
    out.Lines("cliptee " CLIPTEE_VERSION "\n", std::strlen("cliptee " CLIPTEE_VERSION "\n"));
  } else {
    out.Lines(kUsage, sizeof kUsage - 1);
    const char* notes = os.ClipboardUsage();
    out.Lines(notes, std::strlen(notes));
  }
  out.Flush();
}

}  // namespace

int Run(int count, const char* const* args, Os& os) {
  ClipboardSession clipboard(os.Clipboard());
  RunOptions options;
  TextOutput out(os, os.StdOut(), os.InTextMode(os.StdOut()));
  // Nothing read, the clipboard left as it was.
  if (InfoRequest info = FindInfoRequest(count, args, os.SlashStartsPaths());
      info != InfoRequest::None) {
    PrintInfo(os, out, info);
    return 0;
  }

  OsBlock block = AllocateBlock(os, TextBuffer::kBlockSize);
  if (!block) {
    // Nothing was copied, so the status must not say success.
    WriteErrorLine(os, out, kNewFailed, std::strlen(kNewFailed), "");
    return kStatusNotCopied;
  }
  TextBuffer text;
  text.data = block.get();
  text.data[0] = '\0';

  bool slashPaths = os.SlashStartsPaths();
  int files = TakeOptions(count, args, slashPaths, options);
  if (files > 0) {
    if (int error = os.KeepRoomForFiles(); error != 0) {
      char reason[200];
      os.DescribeError(error, reason, sizeof reason);
      WriteErrorLine(os, out, {"cliptee: no descriptor is left for the files: ", reason});
      return kStatusNotCopied;
    }
  }

  clipboard.Empty();
  clipboard.Hold();

  bool whole = true;
  if (files <= 0) {
    whole = ReadInput(os, os.StdIn(), "standard input", os.InTextMode(os.StdIn()), text,
                      options, out);
  } else {
    for (int i = 1; i < count; ++i) {
      const char* name = args[i];
      if (IsOption(name, slashPaths)) continue;
      // Whatever ends the run from here on finds the echo already out.
      out.Flush();
      OpenResult opened = os.OpenForReading(name);
      if (opened.status == OpenStatus::NoMemory) throw Failure{FailureKind::NoMemory, nullptr};
      if (opened.status == OpenStatus::Failed) {
        WriteErrorLine(os, out, name, std::strlen(name), " cannot open!");
        continue;
      }
      FileCloser closer{os, opened.handle};
      whole = ReadInput(os, opened.handle, name, true, text, options, out) && whole;
    }
  }
  os.InputsDone();
  out.Flush();
  if (text.cut) ReportCut(os, out, text.size);

  // The collector knows the text's size: 8 MiB need not be searched for the NUL.
  clipboard.PutText(text.data, text.size);
  clipboard.Release();
  return whole ? kStatusDone : kStatusReadFailed;
}

}  // namespace cliptee
