// The reference for the input path: translation, lines, blank-line modes, echo.
#include "input_model.h"

#include <algorithm>
#include <cstdio>

#include "app/text_buffer.h"

namespace cliptee::fuzz {

InputCase DecodeCase(const std::uint8_t*& data, std::size_t& size) {
  std::uint8_t head[5] = {};
  for (std::size_t i = 0; i < sizeof head && size > 0; ++i, ++data, --size) head[i] = *data;

  InputCase c;
  std::uint8_t flags = head[0];
  c.args.push_back("cliptee");
  if (flags & 0x04) {
    c.args.push_back("/n");
    c.options.noEcho = true;
  }
  switch (flags & 0x03) {
    case 0: break;
    case 1:
      c.args.push_back("/c");
      c.options.blankLineMode = BlankLineMode::Drop;
      break;
    case 2:
      c.args.push_back("/i");
      c.options.blankLineMode = BlankLineMode::Space;
      break;
    case 3:  // the later option wins
      c.args.push_back("/c");
      c.args.push_back("/i");
      c.options.blankLineMode = BlankLineMode::Space;
      break;
  }
  c.textIn = (flags & 0x08) == 0;
  c.textOut = (flags & 0x10) == 0;
  c.mayWait = (flags & 0x20) != 0;
  c.slashStartsPaths = (flags & 0x40) != 0;
  if (flags & 0x80) {
    // Options, but none that sets anything: not files either.
    c.args.push_back("/x");
    c.args.push_back("/C");
  }
  c.seed = static_cast<std::uint64_t>(head[1]) | static_cast<std::uint64_t>(head[2]) << 8 |
           static_cast<std::uint64_t>(head[3]) << 16 | static_cast<std::uint64_t>(head[4]) << 24;
  // The cutter keeps the whole seed, and a seed under 2^30 still means a
  // Stream: corpus inputs from before files and pipes cut as they did.
  constexpr Feed kFeeds[] = {Feed::Cut, Feed::File, Feed::ShortFile, Feed::Pipe};
  c.feed = kFeeds[head[4] >> 6];
  // A regular file has its bytes ready: no read of it can wait.
  if (test::KindOf(c.feed) == SourceKind::File) c.mayWait = false;
  c.bytes = data;
  c.size = size;
  return c;
}

Model Expect(const InputCase& c) {
  std::string in(reinterpret_cast<const char*>(c.bytes), c.size);
  if (c.textIn) {
    std::size_t z = in.find('\x1A');
    if (z != std::string::npos) in.resize(z);
    std::string noCr;
    for (char ch : in)
      if (ch != '\r') noCr += ch;
    in = noCr;
  }

  // n LFs make n + 1 lines: the last one may be empty, and counts all the same.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t lf = in.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back(in.substr(start));
      break;
    }
    lines.push_back(in.substr(start, lf - start));
    start = lf + 1;
  }

  Model m;
  const char* lineEnd = c.textOut ? "\r\n" : "\n";
  m.lineEndSize = c.textOut ? 2 : 1;
  m.echoEnds.push_back(0);
  for (std::string line : lines) {
    std::size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    if (!c.options.noEcho) m.echo += line + lineEnd;
    m.echoEnds.push_back(m.echo.size());
    std::string piece;
    if (!line.empty()) {
      piece = line + "\n";
    } else if (c.options.blankLineMode == BlankLineMode::Keep) {
      piece = "\n";
    } else if (c.options.blankLineMode == BlankLineMode::Space) {
      piece = " \n";
    }
    m.text += piece;
    m.pieces.push_back(piece);
  }
  return m;
}

void SetUp(test::FakeOs& os, const InputCase& c, const std::uint8_t* bytes, std::size_t size,
           Feed feed, std::uint64_t seed, const Model& model) {
  os.stdinSource = test::FedSource(bytes, size, feed, seed, c.mayWait);
  os.binaryStdin = !c.textIn;
  os.binaryStdout = !c.textOut;
  os.slashStartsPaths = c.slashStartsPaths;
  os.echoEnds = &model.echoEnds;
  os.lineEndSize = model.lineEndSize;
  // Free space for the text at its longest (every line a blank one made a space).
  os.scribble = 2 * size + 64;
  static test::BlockPool pool;
  os.pool = &pool;
}

std::size_t TextBlocksAskedFor(const test::FakeOs& os) {
  const std::vector<std::size_t>& sizes = os.allocationSizes;
  return static_cast<std::size_t>(std::count(sizes.begin(), sizes.end(), TextBuffer::kBlockSize));
}

std::string Escape(const std::string& s, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < s.size() && i < limit; ++i) {
    unsigned char ch = static_cast<unsigned char>(s[i]);
    if (ch >= 0x20 && ch < 0x7F && ch != '\\') {
      out += static_cast<char>(ch);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      out += hex;
    }
  }
  if (s.size() > limit) out += "...";
  return out;
}

std::string Joined(const std::vector<std::string>& events) {
  std::string all;
  for (const std::string& e : events) all += (all.empty() ? "" : ", ") + e;
  return all;
}

}  // namespace cliptee::fuzz
