// The operating system as the input-path fuzz targets script it: stdin from
// the fuzz bytes in reads of chosen sizes, stdout and stderr kept, one text block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/os.h"
#include "clipboard/clipboard_platform.h"
#include "input_model.h"

namespace cliptee::fuzz {

class ScriptedOs;

class ScriptedClipboard final : public ClipboardPlatform {
 public:
  explicit ScriptedClipboard(ScriptedOs& os) : os_(os) {}
  // Modelled on a clipboard with a hold: taking it opens, empties, closes
  // and opens again; placing the text closes it.
  bool Take() override;
  const char* Place(const char* text, std::size_t n) override;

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

  // Sets up one run: stdin holds size bytes, cut into reads by cutSeed; the
  // model's echo bounds what stdout may hold at each read that can wait.
  // The text block's first dirty bytes are overwritten before it is handed out.
  void Start(const InputCase& c, const std::uint8_t* bytes, std::size_t size,
             std::uint64_t cutSeed, const Model& model, std::size_t dirty);

  Handle StdIn() override { return 0; }
  Handle StdOut() override { return 1; }
  Handle StdErr() override { return 2; }
  bool InTextMode(Handle h) override;
  bool ReadMayWait(Handle h) override;
  ReadResult Read(Handle h, void* buffer, std::size_t size) override;
  bool Write(Handle h, const void* data, std::size_t size) override;
  OpenResult OpenForReading(const char* name) override;
  void Close(Handle h) override;
  void* Allocate(std::size_t size) override;
  void Free(void* block) override;
  void WriteMessageLine(const char* utf8) override;
  bool SlashStartsPaths() override { return case_->slashStartsPaths; }
  ClipboardPlatform& Clipboard() override { return clipboard_; }
  const char* ClipboardUsage() override { return "\n"; }
  [[noreturn]] void Terminate(unsigned status) override;

  char* block() const { return block_; }
  bool blockInUse() const { return blockInUse_; }
  ScriptedClipboard& clipboard() { return clipboard_; }

  std::string out, err;
  std::string calls;  // r for each read of stdin, w and the size for each write to stdout
  std::size_t liveAllocations = 0;  // besides the text block

 private:
  void CheckEchoFlushed() const;

  ScriptedClipboard clipboard_;
  const InputCase* case_ = nullptr;
  const Model* model_ = nullptr;
  const std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::size_t delivered_ = 0;
  std::size_t linesDelivered_ = 0;  // LFs among the bytes delivered that count
  bool ctrlZDelivered_ = false;
  bool ended_ = false;
  Cutter cutter_{0};
  char* block_ = nullptr;  // one block for every run, allocated once
  bool blockInUse_ = false;
  std::size_t dirty_ = 0;
};

}  // namespace cliptee::fuzz
