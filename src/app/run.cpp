// The run: text buffer, clipboard emptied and held, options, inputs, publication.
#include "app/run.h"

#include <charconv>
#include <cstring>

#include "app/line_collector.h"
#include "app/error_output.h"
#include "app/options.h"
#include "app/text_buffer.h"
#include "app/text_input.h"
#include "app/text_output.h"
#include "clipboard/clipboard_session.h"
#include "common/failure.h"
#include "common/message_line.h"
#include "common/message_table.h"

namespace cliptee {
namespace {

struct FileCloser {
  Os& os;
  Handle handle;
  ~FileCloser() { os.Close(handle); }
};

// Where the run's reads and writes go, and what they owe the clipboard.
struct Io {
  Os& os;
  TextOutput& out;
  ErrorOutput& messages;
  HoldKeeper* keeper;
};

// One input read to its end; false when a read failed there, which one
// line reports, naming the input and the system's reason. That ends this
// input alone: the run goes on with the next, and ends ReadFailed.
bool ReadInput(Io& io, Handle handle, const char* name, bool textMode, TextBuffer& text,
               const RunOptions& options) {
  Os& os = io.os;
  TextInput input(os, handle, textMode, os.ReadMayWait(handle) ? &io.out : nullptr,
                  os.KindOf(handle), io.keeper);
  InputReading reading = os.ReadingOf(handle);
  if (reading == InputReading::DetectUtf16) input.DetectUtf16();
  if (reading == InputReading::Typed) input.TakeAsTyped();
  std::size_t start = text.size;
  ReadLines(input, text, options, io.out, os, io.messages);
  os.NoteInput(handle, start, input.form());
  if (!input.failed()) return true;
  char reason[kMessageLineSize];
  os.DescribeError(input.error(), reason, sizeof reason);
  io.messages.WriteBytes(kCannotRead, {name, reason});
  return false;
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

void PrintInfo(TextOutput& out, const ClipboardChoice& clipboards, InfoRequest info) {
  if (info == InfoRequest::Version) {
    out.Lines("cliptee " CLIPTEE_VERSION "\n", std::strlen("cliptee " CLIPTEE_VERSION "\n"));
  } else {
    out.Lines(kUsage, sizeof kUsage - 1);
    const char* notes = clipboards.Usage();
    out.Lines(notes, std::strlen(notes));
  }
  out.Flush();
}

}  // namespace

RunEnd Run(int count, const char* const* args, Os& os, ClipboardChoice& clipboards) {
  RunOptions options;
  TextOutput out(os, os.StdOut(), os.InTextMode(os.StdOut()));
  ErrorOutput messages(os, &out);
  ClipboardSession clipboard(clipboards, messages);
  // Nothing read, the clipboard left as it was.
  if (InfoRequest info = FindInfoRequest(count, args, os.SlashStartsPaths());
      info != InfoRequest::None) {
    PrintInfo(out, clipboards, info);
    return RunEnd::Done;
  }

  OsBlock block = AllocateBlock(os, TextBuffer::kBlockSize);
  // Nothing was copied, so the status must not say success.
  if (!block) throw Failure::NoMemoryForText();
  TextBuffer text;
  text.data = block.get();
  text.data[0] = '\0';

  bool slashPaths = os.SlashStartsPaths();
  int files = TakeOptions(count, args, slashPaths, options);
  if (files > 0) {
    if (int error = os.KeepDescriptorForFiles(); error != 0) {
      char reason[kMessageLineSize];
      os.DescribeError(error, reason, sizeof reason);
      throw Failure::NoDescriptorForFiles(reason);
    }
  }

  clipboard.Empty();
  clipboard.Hold();
  Io io{os, out, messages, clipboard.Keeper()};
  out.SetHoldKeeper(io.keeper);
  messages.SetHoldKeeper(io.keeper);

  bool whole = true;
  if (files <= 0) {
    whole = ReadInput(io, os.StdIn(), kStandardInput, os.InTextMode(os.StdIn()), text, options);
  } else {
    for (int i = 1; i < count; ++i) {
      const char* name = args[i];
      if (IsOption(name, slashPaths)) continue;
      // Whatever ends the run from here on finds the echo already out.
      out.Flush();
      // An open that may wait (a FIFO's, for its writer) is a wait too.
      if (io.keeper != nullptr && os.OpenMayWait(name)) io.keeper->BeforeBlockingCall();
      OpenResult opened = os.OpenForReading(name);
      if (opened.status == OpenStatus::NoMemory) throw Failure::NoMemory();
      // A name that does not open is skipped: the run goes on, and ends Done.
      if (opened.status == OpenStatus::Failed) {
        messages.WriteBytes(kCannotOpenFile, {name});
        continue;
      }
      FileCloser closer{os, opened.handle};
      whole = ReadInput(io, opened.handle, name, true, text, options) && whole;
    }
  }
  os.InputsDone();
  out.Flush();
  if (text.cut) {
    char held[24] = "";
    *std::to_chars(held, held + sizeof held - 1, text.size).ptr = '\0';
    messages.WriteFormatted(kTextCut, held);
  }

  clipboard.PutText(text.data, text.size);
  clipboard.Release();
  return whole ? RunEnd::Done : RunEnd::ReadFailed;
}

}  // namespace cliptee
