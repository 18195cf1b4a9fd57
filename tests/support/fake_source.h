// One scripted input of the fake operating system: what its reads hand out, and what is left.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/os.h"

namespace cliptee::test {

// What one source hands out: each string is what one read delivers (cut to
// the size asked for, the rest kept for the next read); error ends it with
// a read error instead of the end.
// Of a File, a read gives all it asks for, across the strings, unless
// shortReads. Of a Pipe, each string is what the pipe holds at one time: a
// peek shows the rest of the front string, and once that is spliced the next
// one comes only after a wait (when mayWait).
struct Source {
  std::vector<std::string> reads;
  bool error = false;
  bool mayWait = true;
  SourceKind kind = SourceKind::Stream;
  // A File's read stops at the end of its string, as a read of a file on
  // some file systems does before the file's end.
  bool shortReads = false;
  // A read that gives fewer bytes than its string still holds says it gave
  // them all: only the bytes asked for may be used.
  bool overstates = false;
  // Another reader of a Pipe: before each splice, it reads the next count of
  // bytes off the pipe's front, after cliptee's peek and before its splice.
  std::vector<std::size_t> othersRead;

  std::string past;    // every byte taken so far
  std::string others;  // what that other reader got

  // What a reader after this one would find.
  std::string Rest() const;

  // Used by the fake as the reads go on.
  std::size_t next = 0;   // reads[next] is the front string
  std::size_t taken = 0;  // bytes of the front string already gone
  bool arrived = true;    // a Pipe's front string is there without a wait

  bool AtEnd() const { return next == reads.size(); }
  // Of the front string, the bytes not gone yet; 0 at the end.
  std::size_t FrontLeft() const { return AtEnd() ? 0 : reads[next].size() - taken; }
  // Where the front is in all the bytes: those gone, to cliptee or the other reader.
  std::size_t Offset() const { return past.size() + others.size(); }
  // Takes up to size bytes off the front into to (when not null) and onto
  // into, within the front string only unless across; returns how many.
  std::size_t TakeFront(char* to, std::size_t size, bool across, std::string& into);
  // The last size bytes of past go back to the front.
  void PutBack(std::size_t size);
};

// Stdin fed in one read per string; reads never wait unless told.
Source Reads(std::vector<std::string> reads, bool mayWait = false);

}  // namespace cliptee::test
