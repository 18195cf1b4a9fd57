// The argument vector the frame hands to the run, from argv or the whole command line.
#include "frame/argument_vector.h"

#include <cstring>

#include "app/error_output.h"
#include "common/message_table.h"
#include "common/wtf8.h"

namespace cliptee {
namespace {

constexpr std::size_t kEntriesStep = 16;

// The list of entries, grown by 16 at a time; a null entry always follows.
class EntryList {
 public:
  explicit EntryList(Os& os) : os_(os) {}

  // Grows while count_ + 1 >= capacity_, so there is always a slot for the null after the new
  // entry. From capacity 0, the first Add makes 16 slots. The sixteenth Add, with count_ 15, makes
  // 32, so entry 15 and its null at 16 both fit. On a failed allocation the old array and count
  // stay as they were.
  bool Add(char* entry) {
    if (count_ + 1 >= capacity_) {
      std::size_t capacity = capacity_ + kEntriesStep;
      void* grown = os_.Allocate(capacity * sizeof(char*));
      if (grown == nullptr) return false;
      char** entries = static_cast<char**>(grown);
      if (entries_ != nullptr) {
        // Only the count_ entries are copied; the null after them is written again below.
        std::memcpy(entries, entries_, count_ * sizeof(char*));
        os_.Free(entries_);
      }
      entries_ = entries;
      capacity_ = capacity;
    }
    entries_[count_++] = entry;
    entries_[count_] = nullptr;
    return true;
  }

  // The list has no destructor: the array passes to out and stays allocated.
  void Into(ArgumentVector& out) const {
    out.count = static_cast<int>(count_);
    out.entries = entries_;
  }

 private:
  Os& os_;
  char** entries_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

// Entry 0: the program's path, fetched into its buffer and copied.
char* ProgramEntry(Os& os, ProgramPathFn programPath, std::size_t bufferSize) {
  char* buffer = static_cast<char*>(os.Allocate(bufferSize));
  if (buffer == nullptr) {
    ErrorOutput(os).WriteFramed(kNoPathBuffer);
    return nullptr;
  }
  // The buffer is emptied first, so a programPath that writes nothing leaves an empty path. The
  // last byte is never offered and is set to NUL afterwards, so strlen stays inside the buffer
  // even if every offered byte was written.
  buffer[0] = '\0';
  programPath(buffer, bufferSize - 1);
  buffer[bufferSize - 1] = '\0';
  // The entry takes only the path and its NUL: with a 4096-byte buffer and a 16-byte path, the
  // entry is 17 bytes, and the large buffer is freed either way.
  std::size_t size = std::strlen(buffer) + 1;
  char* entry = static_cast<char*>(os.Allocate(size));
  if (entry != nullptr) std::memcpy(entry, buffer, size);
  os.Free(buffer);
  if (entry == nullptr) ErrorOutput(os).WriteFramed(kNoPathEntry);
  return entry;
}

bool NoVector(Os& os) {
  ErrorOutput(os).WriteFramed(kNoArgumentVector);
  return false;
}

}  // namespace

bool ArgumentsFromArgv(Os& os, ProgramPathFn programPath, std::size_t pathBufferSize,
                       int argc, char** argv, ArgumentVector& out) {
  char* program = ProgramEntry(os, programPath, pathBufferSize);
  if (program == nullptr) return false;
  // An empty path falls back to argv[0] itself, not to a copy of it.
  if (program[0] == '\0' && argc > 0 && argv[0] != nullptr) program = argv[0];
  EntryList list(os);
  if (!list.Add(program)) return NoVector(os);
  for (int i = 1; i < argc; ++i)
    if (!list.Add(argv[i])) return NoVector(os);
  list.Into(out);
  return true;
}

bool ArgumentsFromCommandLine(Os& os, ProgramPathFn programPath, std::size_t pathBufferSize,
                              const char* commandLine, const LeadByteTable& table,
                              ArgumentVector& out) {
  char* program = ProgramEntry(os, programPath, pathBufferSize);
  if (program == nullptr) return false;
  char* block = static_cast<char*>(os.Allocate(SplitBlockSize(commandLine)));
  if (block == nullptr) {
    ErrorOutput(os).WriteFramed(kNoCommandLineCopy);
    return false;
  }
  // SplitCommandLine puts count entries into block back to back, each ending in NUL, so the loop
  // below finds the next one at strlen + 1.
  std::size_t count = SplitCommandLine(commandLine, table, block, nullptr);
  EntryList list(os);
  if (!list.Add(program)) return NoVector(os);
  char* entry = block;
  for (std::size_t i = 0; i < count; ++i) {
    if (!list.Add(entry)) return NoVector(os);
    entry += std::strlen(entry) + 1;
  }
  list.Into(out);
  return true;
}

template <typename Unit>
bool ArgumentsFromWideCommandLine(Os& os, ProgramPathFn programPath, std::size_t pathBufferSize,
                                  const Unit* commandLine, ArgumentVector& out) {
  char* program = ProgramEntry(os, programPath, pathBufferSize);
  if (program == nullptr) return false;
  std::size_t units = SplitBlockSize(commandLine);
  OsBlock wide = AllocateBlock(os, units * sizeof(Unit));
  if (!wide) {
    ErrorOutput(os).WriteFramed(kNoCommandLineCopy);
    return false;
  }
  // The block has no declared type: it holds the units from here on.
  Unit* split = reinterpret_cast<Unit*>(wide.get());
  std::size_t count = SplitWideCommandLine(commandLine, split, nullptr);
  // Each unit takes at most three bytes, as does each NUL's one.
  char* block = static_cast<char*>(os.Allocate(3 * units));
  if (block == nullptr) {
    ErrorOutput(os).WriteFramed(kNoCommandLineCopy);
    return false;
  }
  EntryList list(os);
  if (!list.Add(program)) return NoVector(os);
  const Unit* from = split;
  char* entry = block;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t length = 0;
    while (from[length] != Unit(0)) ++length;
    // EncodeWtf8 writes no NUL, so one is put after the bytes. For example, "a" and a lone U+D800
    // plus the NUL are 3 units, so 9 bytes are allowed and 5 are used.
    std::size_t size = EncodeWtf8(from, length, entry);
    entry[size] = '\0';
    if (!list.Add(entry)) return NoVector(os);
    // Both cursors step past their NUL: one unit in split, one byte in block.
    from += length + 1;
    entry += size + 1;
  }
  list.Into(out);
  return true;
}

// The template is defined only here, so each unit type is instantiated explicitly for callers in
// other files.
template bool ArgumentsFromWideCommandLine(Os&, ProgramPathFn, std::size_t, const char16_t*,
                                           ArgumentVector&);
template bool ArgumentsFromWideCommandLine(Os&, ProgramPathFn, std::size_t, const wchar_t*,
                                           ArgumentVector&);

}  // namespace cliptee
