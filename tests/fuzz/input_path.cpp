// Fuzz target: stdin through the whole run, from the first read to the
// clipboard, checked against the model, against other cuttings of the same
// bytes and, read ahead from a file or pipe, against reads of 512 bytes; and
// the collect loop taking whole refills against line by line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/line_collector.h"
#include "app/text_buffer.h"
#include "check.h"
#include "input_model.h"
#include "runner.h"

namespace {

using cliptee::SourceKind;
using cliptee::fuzz::Escape;
using cliptee::fuzz::Feed;
using cliptee::fuzz::Joined;
using cliptee::test::FakeOs;

const std::vector<std::string> kSteps = {"open", "empty", "close", "open", "place", "close"};

struct RunOutput {
  std::string text, echo;
  std::size_t left;  // of stdin, what a reader after the run finds
};

RunOutput RunOnce(const cliptee::fuzz::InputCase& c, const std::uint8_t* bytes, std::size_t size,
                  Feed feed, std::uint64_t cutSeed, const cliptee::fuzz::Model& model) {
  FakeOs os;
  cliptee::fuzz::SetUp(os, c, bytes, size, feed, cutSeed, model);
  cliptee::test::RunResult r =
      cliptee::test::RunTool(os, std::vector<std::string>(c.args.begin() + 1, c.args.end()));
  FUZZ_CHECK(r.status == 0, "status %d", r.status);
  FUZZ_CHECK(r.steps == kSteps, "clipboard steps %s", Joined(r.steps).c_str());
  FUZZ_CHECK(r.err.empty(), "message %s", Escape(r.err).c_str());
  FUZZ_CHECK(os.liveAllocations == 0, "a block was not freed");
  std::size_t blocks = cliptee::fuzz::TextBlocksAskedFor(os);
  FUZZ_CHECK(blocks == 1, "%zu text blocks asked for", blocks);
  for (const std::string& e : os.events)
    FUZZ_CHECK(!e.starts_with("open "), "a file opened with stdin as the only input: %s",
               e.c_str());
  const std::string& text = r.text;
  FUZZ_CHECK(text.size() <= cliptee::TextBuffer::kCapacity, "text of %zu bytes", text.size());
  if (c.textIn) FUZZ_CHECK(text.find('\r') == std::string::npos, "a CR in the text");
  return {text, r.out, os.stdinSource.Rest().size()};
}

struct Collected {
  std::string text, echo;
  std::vector<std::string> events;
  std::size_t wholeRefills;
};

// The collect loop alone over the same bytes, set up as the run sets it up.
Collected CollectOnce(const cliptee::fuzz::InputCase& c, std::uint64_t cutSeed,
                      const cliptee::fuzz::Model& model, cliptee::Refills refills) {
  FakeOs os;
  cliptee::fuzz::SetUp(os, c, c.bytes, c.size, c.feed, cutSeed, model);
  char* block = static_cast<char*>(os.Allocate(cliptee::TextBuffer::kBlockSize));
  FUZZ_CHECK(block != nullptr, "no memory for the text block");
  cliptee::TextBuffer text;
  text.data = block;
  text.data[0] = '\0';
  std::size_t whole = cliptee::test::CollectStandardInput(os, text, c.options, c.textIn,
                                                          c.textOut, c.mayWait, refills);
  FUZZ_CHECK(!text.cut, "a cut with space for all");
  FUZZ_CHECK(text.data[text.size] == '\0', "no NUL at the text's size");
  Collected r{std::string(text.data, text.size), os.out, os.events, whole};
  os.Free(block);
  FUZZ_CHECK(os.liveAllocations == 0, "a block was not freed");
  std::size_t blocks = cliptee::fuzz::TextBlocksAskedFor(os);
  FUZZ_CHECK(blocks == 1, "%zu text blocks asked for", blocks);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cliptee::fuzz::InputCase c = cliptee::fuzz::DecodeCase(data, size);
  cliptee::fuzz::Model model = cliptee::fuzz::Expect(c);

  RunOutput first = RunOnce(c, c.bytes, c.size, c.feed, c.seed, model);
  FUZZ_CHECK(first.text == model.text, "text\n  %s\n  model\n  %s", Escape(first.text).c_str(),
             Escape(model.text).c_str());
  FUZZ_CHECK(first.echo == model.echo, "echo\n  %s\n  model\n  %s", Escape(first.echo).c_str(),
             Escape(model.echo).c_str());

  // The first Ctrl-Z's offset; the size when there is none.
  std::size_t before = c.size;
  if (c.textIn) {
    if (const void* z = std::memchr(c.bytes, 0x1A, c.size))
      before = static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - c.bytes);
  }

  // Read ahead, the input must still come to what reads of 512 bytes make
  // of it, and be left where they leave it for the next reader.
  Feed reference = cliptee::test::ReferenceOf(c.feed);
  if (reference != c.feed) {
    RunOutput refills = RunOnce(c, c.bytes, c.size, reference, c.seed, model);
    FUZZ_CHECK(first.text == refills.text, "read ahead: text\n  %s\n  512-byte reads\n  %s",
               Escape(first.text).c_str(), Escape(refills.text).c_str());
    FUZZ_CHECK(first.echo == refills.echo, "read ahead: echo\n  %s\n  512-byte reads\n  %s",
               Escape(first.echo).c_str(), Escape(refills.echo).c_str());
    FUZZ_CHECK(first.left == refills.left,
               "read ahead: %zu of %zu bytes left unread, by 512-byte reads %zu (Ctrl-Z at %zu)",
               first.left, c.size, refills.left, before);
    if (reference == Feed::Whole) {
      // Of a file: the bytes after the 512-byte piece that held the Ctrl-Z.
      std::size_t read = before == c.size ? c.size : (before / 512 + 1) * 512;
      std::size_t left = c.size - std::min(read, c.size);
      FUZZ_CHECK(refills.left == left, "512-byte reads left %zu of %zu bytes, not %zu",
                 refills.left, c.size, left);
    }
  }

  RunOutput second = RunOnce(c, c.bytes, c.size, c.feed, ~c.seed * 0x2545F4914F6CDD1Du, model);
  FUZZ_CHECK(second.text == first.text, "another cutting gave the text %s",
             Escape(second.text).c_str());
  FUZZ_CHECK(second.echo == first.echo, "another cutting gave the echo %s",
             Escape(second.echo).c_str());
  // A file's reads cut in other blocks still leave it at the same place.
  if (cliptee::test::KindOf(c.feed) == SourceKind::File)
    FUZZ_CHECK(second.left == first.left, "another cutting left %zu bytes, not %zu",
               second.left, first.left);

  // Whole refills and line by line, cut alike: the same text, echo, reads and writes.
  std::uint64_t third = c.seed * 0x9E3779B97F4A7C15u + 0x632BE59BD9B4E019u;
  Collected whole = CollectOnce(c, third, model, cliptee::Refills::InOnePiece);
  Collected lines = CollectOnce(c, third, model, cliptee::Refills::LineByLine);
  FUZZ_CHECK(lines.wholeRefills == 0, "%zu refills taken whole line by line", lines.wholeRefills);
  FUZZ_CHECK(whole.text == model.text, "whole refills: text\n  %s\n  model\n  %s",
             Escape(whole.text).c_str(), Escape(model.text).c_str());
  FUZZ_CHECK(whole.echo == model.echo, "whole refills: echo\n  %s\n  model\n  %s",
             Escape(whole.echo).c_str(), Escape(model.echo).c_str());
  FUZZ_CHECK(lines.text == model.text, "line by line: text %s", Escape(lines.text).c_str());
  FUZZ_CHECK(lines.echo == model.echo, "line by line: echo %s", Escape(lines.echo).c_str());
  FUZZ_CHECK(whole.events == lines.events, "reads and writes\n  %s\n  line by line\n  %s",
             Escape(Joined(whole.events)).c_str(), Escape(Joined(lines.events)).c_str());
  // With no NUL and free space for all, nothing needs the line-by-line way: the fast one must be taken.
  bool plain = before > 0 && std::memchr(c.bytes, 0, before) == nullptr;
  FUZZ_CHECK(!plain || whole.wholeRefills > 0, "no refill of %zu plain bytes taken whole",
             before);

  // The same run on the bytes before the first Ctrl-Z alone.
  if (before < c.size) {
    RunOutput cut = RunOnce(c, c.bytes, before, c.feed, c.seed + 1, model);
    FUZZ_CHECK(cut.text == first.text, "the bytes before the Ctrl-Z gave the text %s",
               Escape(cut.text).c_str());
    FUZZ_CHECK(cut.echo == first.echo, "the bytes before the Ctrl-Z gave the echo %s",
               Escape(cut.echo).c_str());
  }
  return 0;
}
