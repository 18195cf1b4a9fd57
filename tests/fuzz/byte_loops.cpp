// Fuzz target: each byte loop of the input, the echo and the collector against its plain version.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "app/byte_loops.h"
#include "check.h"

namespace {

// Blocks of exactly the size asked, so that the sanitizer sees a load or a
// store past them.
std::unique_ptr<char[]> Block(const char* bytes, std::size_t size) {
  auto block = std::make_unique<char[]>(size);
  if (size > 0) std::memcpy(block.get(), bytes, size);
  return block;
}

void CheckRemoval(const char* bytes, std::size_t size) {
  auto got = Block(bytes, size), want = Block(bytes, size);
  std::size_t n = cliptee::RemoveCarriageReturns(got.get(), size);
  std::size_t m = cliptee::plain::RemoveCarriageReturns(want.get(), size);
  FUZZ_CHECK(n == m && std::memcmp(got.get(), want.get(), n) == 0,
             "remove: %zu bytes, plain %zu", n, m);
}

void CheckCopies(const char* bytes, std::size_t size) {
  auto from = Block(bytes, size);
  auto got = Block(bytes, size), want = Block(bytes, size);
  std::size_t n = cliptee::CopyDroppingCarriageReturns(got.get(), from.get(), size);
  std::size_t m = cliptee::plain::CopyDroppingCarriageReturns(want.get(), from.get(), size);
  FUZZ_CHECK(n == m && std::memcmp(got.get(), want.get(), n) == 0, "copy: %zu bytes, plain %zu",
             n, m);
  n = cliptee::CopyDroppingCarriageReturnsUnlessNul(got.get(), from.get(), size);
  m = cliptee::plain::CopyDroppingCarriageReturnsUnlessNul(want.get(), from.get(), size);
  FUZZ_CHECK(n == m, "copy unless NUL: returned %zu, plain %zu", n, m);
  if (n != cliptee::kHasNul)
    FUZZ_CHECK(std::memcmp(got.get(), want.get(), n) == 0, "copy unless NUL: other bytes");
}

// Into a buffer of exactly freeSpace bytes: what it gave is what the plain version
// makes of the bytes it took, and it stopped early, or took nothing, only
// where it may.
void CheckCrLfs(const char* bytes, std::size_t size, std::size_t freeSpace) {
  auto from = Block(bytes, size);
  auto to = std::make_unique<char[]>(freeSpace);
  const char* data = from.get();
  const char* end = data + size;
  char* out = cliptee::CopyWithCrLfs(to.get(), to.get() + freeSpace, data, end);
  std::size_t taken = static_cast<std::size_t>(data - from.get());
  std::string want(2 * taken, '\0');
  const char* plainData = from.get();
  char* plainOut = cliptee::plain::CopyWithCrLfs(want.data(), want.data() + want.size(),
                                                 plainData, from.get() + taken);
  want.resize(static_cast<std::size_t>(plainOut - want.data()));
  FUZZ_CHECK(std::string(to.get(), out) == want, "CR LFs into %zu: other bytes for %zu taken",
             freeSpace, taken);
  FUZZ_CHECK(data == end || end - data < cliptee::kCrLfsInputLeft ||
                 to.get() + freeSpace - out < cliptee::kCrLfsOutputLeft,
             "CR LFs into %zu: stopped with %zu of %zu bytes left", freeSpace,
             static_cast<std::size_t>(end - data), size);
  FUZZ_CHECK(freeSpace >= static_cast<std::size_t>(cliptee::kCrLfsOutputLeft) || taken == 0,
             "CR LFs into %zu: took %zu", freeSpace, taken);
}

void CheckSearches(const char* bytes, std::size_t size) {
  auto data = Block(bytes, size);
  if (size > 0) {
    std::size_t got = cliptee::FirstEmptyLine(data.get(), size);
    std::size_t want = cliptee::plain::FirstEmptyLine(data.get(), size);
    FUZZ_CHECK(got == want, "first empty line at %zu, plain %zu", got, want);
  }
  char* got = cliptee::AfterLastLf(data.get(), data.get() + size);
  char* want = cliptee::plain::AfterLastLf(data.get(), data.get() + size);
  FUZZ_CHECK(got == want, "after the last LF at %td, plain %td", got - data.get(),
             want - data.get());
}

}  // namespace

// The first two bytes pick the echo copy's free space, from none to all it needs and more.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t freeSpacePick = 0;
  for (int i = 0; i < 2 && size > 0; ++i, ++data, --size) freeSpacePick = freeSpacePick << 8 | *data;
  const char* bytes = reinterpret_cast<const char*>(data);
  CheckRemoval(bytes, size);
  CheckCopies(bytes, size);
  CheckCrLfs(bytes, size, freeSpacePick % (2 * size + 200));
  CheckCrLfs(bytes, size, 2 * size);
  CheckSearches(bytes, size);
  return 0;
}
