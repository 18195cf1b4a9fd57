// The operating system as the input-path fuzz targets script it: stdin from
// the fuzz bytes as a stream, file or pipe, stdout and stderr kept, one text block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/os.h"
#include <memory>

#include "clipboard/clipboard_backend.h"
#include "input_model.h"

namespace cliptee::fuzz {

class ScriptedOs;

class ScriptedClipboard final : public ClipboardBackend, public ClipboardChoice {
 public:
  explicit ScriptedClipboard(ScriptedOs& os) : os_(os) {}
  // Modelled on a clipboard with a hold: taking it opens, empties, closes
  // and opens again; placing the text closes it.
  void Take() override;
  void Place(const char* text, std::size_t n) override;
  // The clipboard is this one, handed out as a stand-in.
  std::unique_ptr<ClipboardBackend> Choose(MessageSink& messages) override;
  const char* Usage() const override { return "\n"; }

  std::string steps;  // o open, e empty, c close, p place
  std::string placed;
  bool hasItem = false;

 private:
  ScriptedOs& os_;
};

class ScriptedOs final : public Os {
 public:
  ScriptedOs() : clipboard_(*this) {}
  ScriptedOs(const ScriptedOs&) = delete;
  ScriptedOs& operator=(const ScriptedOs&) = delete;
  ~ScriptedOs() override;

  // Sets up one run: stdin holds size bytes, handed out as feed says in the
  // cuttings of cutSeed; the model's echo bounds what stdout may hold at each
  // read that can wait. The text block's first dirty bytes are overwritten
  // before it is handed out.
  void Start(const InputCase& c, const std::uint8_t* bytes, std::size_t size, Feed feed,
             std::uint64_t cutSeed, const Model& model, std::size_t dirty);

  Handle StdIn() override { return 0; }
  Handle StdOut() override { return 1; }
  Handle StdErr() override { return 2; }
  bool InTextMode(Handle h) override;
  bool ReadMayWait(Handle h) override;
  ReadResult Read(Handle h, void* buffer, std::size_t size) override;
  SourceKind KindOf(Handle h) override;
  ReadResult Peek(Handle h, void* buffer, std::size_t size, bool wait) override;
  ReadResult Take(Handle h, void* buffer, std::size_t size) override;
  void Unread(Handle h, std::size_t size) override;
  bool Write(Handle h, const void* data, std::size_t size) override;
  OpenResult OpenForReading(const char* name) override;
  void Close(Handle h) override;
  void* Allocate(std::size_t size) override;
  void Free(void* block) override;
  bool WriteUtf8(Handle h, const char* text, std::size_t size) override;
  bool SlashStartsPaths() override { return case_->slashStartsPaths; }

  [[noreturn]] void Terminate(unsigned status) override;

  char* block() const { return block_; }
  bool blockInUse() const { return blockInUse_; }
  ScriptedClipboard& clipboard() { return clipboard_; }
  // What a reader after the run finds of stdin: bytes not read, put back or not taken.
  std::size_t left() const { return size_ - offset_; }

  std::string out, err;
  // Of stdin: r for each read, p for each peek, P for each that may wait,
  // s and u with the size for each take and unread; w and the size for each
  // write to stdout.
  std::string calls;
  std::size_t liveAllocations = 0;  // besides the text block

 private:
  void CheckEchoFlushed() const;
  void CheckMayRead(Handle h, std::size_t size, const char* what) const;
  void See(std::size_t end);
  void NextCutting();

  ScriptedClipboard clipboard_;
  const InputCase* case_ = nullptr;
  const Model* model_ = nullptr;
  const std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
  Feed feed_ = Feed::Cut;
  std::size_t offset_ = 0;          // bytes read, less those put back; of a Pipe, taken
  std::size_t delivered_ = 0;       // bytes the run has seen, read or looked at
  std::size_t linesDelivered_ = 0;  // LFs among the bytes delivered that count
  bool ctrlZDelivered_ = false;
  bool ended_ = false;
  std::size_t cuttingEnd_ = 0;  // of a Refills Stream and a Pipe
  bool arrived_ = true;         // a Pipe's cutting is there without a wait
  std::size_t shown_ = 0;       // of what the last Peek showed, the bytes not taken yet
  std::size_t lastRead_ = 0;    // of what the last Read gave, the bytes not put back yet
  Cutter cutter_{0};
  char* block_ = nullptr;  // one block for every run, allocated once
  bool blockInUse_ = false;
  std::size_t dirty_ = 0;
};

}  // namespace cliptee::fuzz
