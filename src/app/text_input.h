// Reading an input in refills of 512 bytes, translated as text mode says.
#pragma once

#include <cstddef>

#include "app/input_form.h"
#include "app/os.h"
#include "app/text_output.h"
#include "common/hold_keeper.h"

namespace cliptee {

// A File or a Pipe is read ahead a block at a time, and the block is handed
// out in the refills that reads of 512 bytes would have given: a file's next
// 512 bytes, a pipe's next 512 of what it held. The input is left where
// those reads would have left it: after a Ctrl-Z, at the end of the refill
// that held it. A Stream is read a refill at a time. A read error ends the
// input as its end does, and is told apart by failed().
class TextInput {
 public:
  static constexpr std::size_t kRefillSize = 512;
  static constexpr std::size_t kBlockSize = 65536;

  // flushFirst, when not null, is flushed before every read that can wait, so
  // an echoed line is out before the tool waits for the next one; of a Pipe,
  // only before a read that would wait. keeper, when not null, is the
  // clipboard held in this process: it answers between reads, and is handed
  // on before a read that may wait.
  TextInput(Os& os, Handle handle, bool textMode, TextOutput* flushFirst,
            SourceKind kind = SourceKind::Stream, HoldKeeper* keeper = nullptr)
      : os_(os),
        handle_(handle),
        textMode_(textMode),
        kind_(kind),
        flushFirst_(flushFirst),
        keeper_(keeper) {}
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  // Before the first Read, in text mode: the input's first bytes decide its
  // form (DetectInputForm), and a UTF-16 input is handed out decoded to
  // UTF-8, a refill of 512 bytes at a time taken in pieces whose decoding
  // fits 512 bytes. Such an input is read a refill at a time, as a Stream.
  void DetectUtf16() {
    detecting_ = textMode_;
    if (detecting_) kind_ = SourceKind::Stream;
  }
  // Before the first Read: the system reads this input as the characters
  // typed at a console, in UTF-8 (InputReading::Typed). Its refills are
  // taken as bytes are; its echo and the clipboard take them as characters.
  void TakeAsTyped() { form_ = TextForm::Typed; }
  // What the input was found to be; Bytes until its first bytes came.
  TextForm form() const { return form_; }

  // Reads the next refill, never empty: in text mode its bytes before a
  // Ctrl-Z, with their CRs still in. False at the end of the input.
  bool Read();
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // After the end: whether a read failed there, and the system's number for it.
  bool failed() const { return failed_; }
  int error() const { return error_; }

  // Whether the refill's CRs are still to be dropped: either in place by
  // DropCarriageReturns, or on their way elsewhere by CopyDroppingCarriageReturns.
  bool HasCarriageReturnsToDrop() const { return textMode_; }
  void DropCarriageReturns();

 private:
  bool ReadRefill();
  bool ReadDecoded();
  void StartDecoding(InputStart start, std::size_t got);
  void BeforeRead();
  // Hands out the block's first got bytes up to a Ctrl-Z, which ends the
  // input; false when none come before it.
  bool HandOut(std::size_t got);
  char* raw() { return block_ + 2 * kRefillSize; }
  void ReadBlock();
  ReadResult PeekPipe();
  void AnswerRequests();
  void BeforeWait();
  std::size_t SpliceFromPipe(std::size_t shown);
  // In text mode, where the first Ctrl-Z stands among the block's first
  // size bytes; size where none does.
  std::size_t CtrlZAt(std::size_t size) const;
  // The end of the 512-byte refill that holds offset at.
  static std::size_t RefillEnd(std::size_t at) { return (at / kRefillSize + 1) * kRefillSize; }
  void EndAt(const ReadResult& r);

  Os& os_;
  Handle handle_;
  bool textMode_;
  SourceKind kind_;
  TextOutput* flushFirst_;
  HoldKeeper* keeper_;
  bool ended_ = false;  // after a Ctrl-Z, the end, or a read error
  bool failed_ = false;
  int error_ = 0;
  bool detecting_ = false;
  TextForm form_ = TextForm::Bytes;
  // The first byte of an input whose form waits for its second.
  std::size_t undecided_ = 0;
  Utf16Decoder decoder_{false};
  // Of a UTF-16 input, the bytes of its last refill not decoded yet, in raw().
  char* rawNext_ = nullptr;
  char* rawEnd_ = nullptr;
  char* data_ = block_;
  std::size_t size_ = 0;
  // The part of the block not handed out yet, up to its Ctrl-Z.
  char* next_ = block_;
  char* end_ = block_;
  char block_[kBlockSize];
};

}  // namespace cliptee
