// Fuzz target: the collect loop with the text near its capacity, where a line
// that does not fit cuts the text and every later line is only echoed; whole
// refills against line by line there, and a file or pipe read ahead against
// reads of 512 bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/line_collector.h"
#include "app/text_buffer.h"
#include "check.h"
#include "fake_os.h"
#include "input_model.h"
#include "runner.h"

namespace {

using cliptee::TextBuffer;
using cliptee::fuzz::Escape;
using cliptee::fuzz::Feed;
using cliptee::fuzz::Joined;

constexpr std::size_t kGuard = 16;  // bytes of earlier text that must stay as they are

struct Collected {
  std::string added, echo;
  std::vector<std::string> events;
  bool cut;
  std::size_t left;  // of stdin, what a reader after the run finds
};

Collected CollectOnce(const cliptee::fuzz::InputCase& c, std::size_t freeSpace, Feed feed,
                      std::uint64_t cutSeed, const cliptee::fuzz::Model& model,
                      cliptee::Refills refills = cliptee::Refills::InOnePiece) {
  cliptee::test::FakeOs os;
  cliptee::fuzz::SetUp(os, c, c.bytes, c.size, feed, cutSeed, model);
  char* block = static_cast<char*>(os.Allocate(TextBuffer::kBlockSize));
  FUZZ_CHECK(block != nullptr, "no memory for the text block");
  TextBuffer text;
  text.data = block;
  text.size = TextBuffer::kCapacity - freeSpace;
  std::size_t start = text.size;
  std::memset(block + start - kGuard, 'G', kGuard);
  block[start] = '\0';
  std::memset(block + start + 1, 0xA5, TextBuffer::kBlockSize - start - 1);
  cliptee::test::CollectStandardInput(os, text, c.options, c.textIn, c.textOut, c.mayWait,
                                      refills);
  FUZZ_CHECK(text.data == block, "the text moved");
  FUZZ_CHECK(text.size >= start && text.size <= TextBuffer::kCapacity,
             "text size %zu, started at %zu", text.size, start);
  FUZZ_CHECK(block[text.size] == '\0', "no NUL at the text's size");
  for (std::size_t i = start - kGuard; i < start; ++i)
    FUZZ_CHECK(block[i] == 'G', "the earlier text changed at %zu", i);
  FUZZ_CHECK(os.err.empty(), "message %s", Escape(os.err).c_str());
  Collected r{std::string(block + start, text.size - start), os.out, os.events, text.cut,
              os.stdinSource.Rest().size()};
  os.Free(block);
  FUZZ_CHECK(os.liveAllocations == 0, "a block was not freed");
  std::size_t blocks = cliptee::fuzz::TextBlocksAskedFor(os);
  FUZZ_CHECK(blocks == 1, "%zu text blocks asked for", blocks);
  if (c.textIn) FUZZ_CHECK(r.added.find('\r') == std::string::npos, "a CR in the text");
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cliptee::fuzz::InputCase c = cliptee::fuzz::DecodeCase(data, size);
  std::size_t freeSpacePick = 0;
  for (int i = 0; i < 2 && c.size > 0; ++i, ++c.bytes, --c.size)
    freeSpacePick = freeSpacePick << 8 | *c.bytes;
  cliptee::fuzz::Model model = cliptee::fuzz::Expect(c);
  // From no free space at all to a little more than the whole text needs.
  std::size_t freeSpace = freeSpacePick % (model.text.size() + 2);

  // The lines go in while they fit; the first that does not ends the text.
  std::string fit;
  bool cut = false;
  std::size_t left = freeSpace;
  for (const std::string& piece : model.pieces) {
    if (piece.size() > left) {
      cut = true;
      break;
    }
    fit += piece;
    left -= piece.size();
  }

  Collected first = CollectOnce(c, freeSpace, c.feed, c.seed, model);
  FUZZ_CHECK(first.added == fit, "free space %zu: text\n  %s\n  model\n  %s", freeSpace,
             Escape(first.added).c_str(), Escape(fit).c_str());
  FUZZ_CHECK(first.cut == cut, "free space %zu: cut %d, model %d", freeSpace, first.cut, cut);
  FUZZ_CHECK(first.echo == model.echo, "free space %zu: echo\n  %s\n  model\n  %s", freeSpace,
             Escape(first.echo).c_str(), Escape(model.echo).c_str());

  Collected second = CollectOnce(c, freeSpace, c.feed, ~c.seed * 0x2545F4914F6CDD1Du, model);
  FUZZ_CHECK(second.added == first.added && second.cut == first.cut && second.echo == first.echo,
             "another cutting gave another result");

  // A cut text stops nothing being read: read ahead, the input is still left
  // where reads of 512 bytes leave it.
  Feed reference = cliptee::test::ReferenceOf(c.feed);
  if (reference != c.feed) {
    Collected refills = CollectOnce(c, freeSpace, reference, c.seed, model);
    FUZZ_CHECK(refills.added == first.added && refills.cut == first.cut &&
                   refills.echo == first.echo,
               "free space %zu: 512-byte reads gave another result", freeSpace);
    FUZZ_CHECK(first.left == refills.left,
               "free space %zu: read ahead, %zu of %zu bytes left unread, by 512-byte reads %zu", freeSpace,
               first.left, c.size, refills.left);
  }

  // Line by line, cut as the first: the same result, reads and writes.
  Collected lines = CollectOnce(c, freeSpace, c.feed, c.seed, model, cliptee::Refills::LineByLine);
  FUZZ_CHECK(lines.added == first.added && lines.cut == first.cut && lines.echo == first.echo,
             "free space %zu: line by line gave another result", freeSpace);
  FUZZ_CHECK(lines.events == first.events,
             "free space %zu: reads and writes\n  %s\n  line by line\n  %s", freeSpace,
             Escape(Joined(first.events)).c_str(), Escape(Joined(lines.events)).c_str());
  return 0;
}
