// The fake's inputs: strings handed out a read at a time, with what was taken kept.
#include "fake_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace cliptee::test {

// Joins every string from the front one onward, then drops the front string's taken bytes; at the
// end nothing is joined, so nothing is cut.
std::string Source::Rest() const {
  std::string rest;
  for (std::size_t i = next; i < reads.size(); ++i) rest += reads[i];
  return rest.substr(AtEnd() ? 0 : taken);
}

// With across, a short front string hands over to the next, so for reads {"ab","cde"} and size 4
// this copies "abcd" and leaves taken at 2. Without across it stops after one string. Each string
// used up marks the next as not yet arrived when reads may wait.
std::size_t Source::TakeFront(char* to, std::size_t size, bool across, std::string& into) {
  std::size_t done = 0;
  while (done < size && !AtEnd()) {
    const std::string& front = reads[next];
    std::size_t n = std::min(size - done, front.size() - taken);
    if (to != nullptr) std::memcpy(to + done, front.data() + taken, n);
    into.append(front, taken, n);
    taken += n;
    done += n;
    if (taken == front.size()) {
      ++next;
      taken = 0;
      arrived = !mayWait;
    }
    if (!across) break;
  }
  return done;
}

// The bytes put back go before the front string's rest, so taken restarts at 0; at the end they
// become a new string. size must not exceed past's size.
void Source::PutBack(std::size_t size) {
  std::string back = past.substr(past.size() - size);
  past.resize(past.size() - size);
  if (!AtEnd()) {
    reads[next] = back + reads[next].substr(taken);
  } else if (!back.empty()) {
    reads.push_back(back);
  }
  taken = 0;
}

Source Reads(std::vector<std::string> reads, bool mayWait) {
  Source s;
  s.reads = std::move(reads);
  s.mayWait = mayWait;
  return s;
}

}  // namespace cliptee::test
