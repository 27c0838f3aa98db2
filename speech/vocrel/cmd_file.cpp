// Saving and loading command files (layout in cmd_file.h).
#include "speech/vocrel/cmd_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "speech/vocrel/cmd_mgr.h"
#include "speech/vocrel/recognizer.h"

namespace vocrel {
namespace {

constexpr uint16_t kSpeakerType = 0xFFFF;
constexpr int32_t kHeaderBytes = 16;
constexpr int32_t kFirstNameBuffer = 128;
constexpr int32_t kSetScale = 1000000;
constexpr int32_t kCodeScale = 10000;

// Code 20015 splits into 2 and 15 and becomes state 2000015; StateToCode goes the other way. The
// pair is reversible only while the index stays below 10000 and the code fits 16 bits, which
// limits the set to 6.
int32_t CodeToState(uint16_t code) { return (code / kCodeScale) * kSetScale + code % kCodeScale; }
uint16_t StateToCode(int32_t state) {
  return static_cast<uint16_t>((state / kSetScale) * kCodeScale + state % kSetScale);
}

// Growable little-endian output; a failed allocation sticks.
class Output {
 public:
  ~Output() { std::free(data_); }
  void U16(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Bytes(b, 2);
  }
  // Patches four bytes that are already written; nothing here grows the buffer, so at + 4 must not
  // exceed size().
  void U32At(size_t at, uint32_t v) {
    if (failed_) return;
    for (int i = 0; i < 4; ++i) data_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void Bytes(const void* p, size_t n) {
    if (failed_) return;
    if (size_ + n > capacity_) {
      // The capacity doubles until the data fits: a need for 9000 bytes takes 4096 to 16384.
      size_t capacity = capacity_ == 0 ? 4096 : capacity_;
      while (capacity < size_ + n) capacity *= 2;
      uint8_t* grown = static_cast<uint8_t*>(std::realloc(data_, capacity));
      // realloc keeps the old block when it fails, so data_ still owns it and the destructor frees
      // it.
      if (grown == nullptr) {
        failed_ = true;
        return;
      }
      data_ = grown;
      capacity_ = capacity;
    }
    std::memcpy(data_ + size_, p, n);
    size_ += n;
  }
  size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }
  bool failed() const { return failed_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
  bool failed_ = false;
};

// The one record source of both loads: a file or a memory block. A read past
// the end fails with the source's own status (-17 file, -25 block).
class Source {
 public:
  // Both kinds of source are borrowed: the caller closes the file or keeps the block alive.
  Source(FILE* file) : file_(file), short_status_(kCmdFileShort) {}
  Source(const uint8_t* block, size_t size) : block_(block), size_(size), short_status_(kCmdFileBlockShort) {}
  bool Seek(uint32_t offset) {
    if (file_ != nullptr) return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
    // An offset past the end is accepted here and caught by the next Read.
    position_ = offset;
    return true;
  }
  bool Read(void* p, size_t n) {
    if (file_ != nullptr) return fread(p, 1, n, file_) == n;
    // The position is tested first, because size_ - position_ would wrap round for a position
    // beyond the end and let the read through.
    if (position_ > size_ || n > size_ - position_) return false;
    std::memcpy(p, block_ + position_, n);
    position_ += n;
    return true;
  }
  bool U16(uint16_t* v) {
    uint8_t b[2];
    if (!Read(b, 2)) return false;
    *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool U32(uint32_t* v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    *v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  bool Units(uint16_t* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      if (!U16(&out[i])) return false;
    }
    return true;
  }
  int32_t short_status() const { return short_status_; }

 private:
  FILE* file_ = nullptr;
  const uint8_t* block_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
  int32_t short_status_;
};

// Asks the decoder for the count first and for the units second. A word model without units, or a
// failed query, is written as a count of 0, so the record keeps its shape.
void WriteStates(const VsrRecognizer* r, int32_t word, Output* out) {
  const int32_t n = DecoderGetCommandUnits(r->decoder, word, nullptr);
  std::vector<int32_t> states(static_cast<size_t>(n > 0 ? n : 0));
  if (n > 0) DecoderGetCommandUnits(r->decoder, word, states.data());
  out->U16(static_cast<uint16_t>(n > 0 ? n : 0));
  for (int32_t s : states) out->U16(StateToCode(s));
}

// A missing name is written as length 1 and a lone terminator. In the first form only a speaker
// entry stores its states; a lexicon entry is reduced to its kind, because the loader asks the
// lexicon for the pronunciations again.
void WriteRecord(const VsrRecognizer* r, const CmdEntry& e, CmdFileForm form, Output* out) {
  const int32_t n = e.name == nullptr ? 0 : bsr_wcslen(e.name);
  out->U16(static_cast<uint16_t>(n + 1));
  for (int32_t i = 0; i < n; ++i) out->U16(e.name[i]);
  out->U16(0);
  const uint32_t id = static_cast<uint32_t>(e.identifier);
  out->U16(static_cast<uint16_t>(id));
  out->U16(static_cast<uint16_t>(id >> 16));
  if (form == CmdFileForm::kNames) {
    if (e.kind == kCmdKindSpeaker) {
      out->U16(kSpeakerType);
      WriteStates(r, e.first_word, out);
    } else {
      out->U16(e.kind);
    }
    return;
  }
  // word_count is 8-bit and so stays in the low byte: kind 2 with 3 word models gives 515. The
  // word models of one entry have consecutive indices from first_word.
  out->U16(static_cast<uint16_t>(e.kind * 256 + e.word_count));
  for (int32_t w = 0; w < e.word_count; ++w) WriteStates(r, e.first_word + w, out);
}

// Writes the whole file to a temporary file beside the target and renames it
// over the target only when every byte reached the disk.
int32_t Replace(const char* path, const Output& out) {
  // The 8 extra bytes hold ".XXXXXX" and the terminator. The temporary name differs from the
  // target only by this suffix, so both lie in one directory and rename can replace the target in
  // one step.
  std::vector<char> temporary(std::strlen(path) + 8);
  std::snprintf(temporary.data(), temporary.size(), "%s.XXXXXX", path);
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return kCmdFileIo;
  size_t written = 0;
  while (written < out.size()) {
    const ssize_t n = write(fd, out.data() + written, out.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool ok = written == out.size() && fsync(fd) == 0;
  // close stands first in the condition so that the descriptor is released on every path. After a
  // failure the target is untouched and the temporary file is removed.
  if (close(fd) != 0 || !ok || rename(temporary.data(), path) != 0) {
    unlink(temporary.data());
    return kCmdFileIo;
  }
  return 0;
}

// The stored length counts the terminator, so a name of 127 units has length 128. All units are
// consumed even when the name is cut, so that the next read starts at the identifier. A terminator
// is added after the last unit read, whether or not the file held one.
int32_t ReadName(Source* in, std::vector<uint16_t>* buffer) {
  uint16_t length;
  if (!in->U16(&length)) return in->short_status();
  if (static_cast<size_t>(length) + 1 > buffer->size()) buffer->resize(static_cast<size_t>(length) + 16);
  if (!in->Units(buffer->data(), length)) return in->short_status();
  (*buffer)[length] = 0;
  if (length > kCmdNameMax) (*buffer)[kCmdNameMax] = 0;
  return 0;
}

// One record; 0 when read (added or skipped), else the status that ends the load.
int32_t LoadRecord(VsrRecognizer* r, Source* in, CmdFileForm form, int32_t category, std::vector<uint16_t>* name) {
  int32_t status = ReadName(in, name);
  if (status != 0) return status;
  uint16_t low, high;
  if (!in->U16(&low) || !in->U16(&high)) return in->short_status();
  const int32_t identifier = static_cast<int32_t>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
  const BsrWchar* text = name->data();
  if (form == CmdFileForm::kNames) {
    uint16_t type;
    if (!in->U16(&type)) return in->short_status();
    if (type == kSpeakerType) {
      uint16_t count;
      if (!in->U16(&count)) return in->short_status();
      // This check must come before the reads, since both arrays below hold kCmdMaxSdStates
      // elements.
      if (count < kCmdMinSdStates || count > kCmdMaxSdStates) return kCmdFileShort;
      uint16_t codes[kCmdMaxSdStates];
      if (!in->Units(codes, count)) return in->short_status();
      int32_t states[kCmdMaxSdStates];
      for (int32_t i = 0; i < count; ++i) states[i] = CodeToState(codes[i]);
      status = CmdMgrAddSDCommand(r->commands, text, states, count, identifier, category);
    } else {
      status = CmdMgrAddCommand(r->commands, text, type == 1 ? 1 : 0, identifier, category);
    }
    // Only a lack of memory ends the load here. A command refused for another reason, such as a
    // word without a pronunciation in the lexicon, is passed over and the load goes on with the
    // next record.
    return status == kCmdNoMemory ? status : 0;
  }
  uint16_t kind_count;
  if (!in->U16(&kind_count)) return in->short_status();
  const int32_t kind = kind_count >> 8;
  const int32_t words = kind_count & 255;
  std::vector<std::vector<int32_t>> lists;
  for (int32_t w = 0; w < words; ++w) {
    uint16_t count;
    if (!in->U16(&count)) return in->short_status();
    if (kind == kCmdKindSpeaker && (count < kCmdMinSdStates || count > kCmdMaxSdStates)) return 0;  // dropped
    std::vector<uint16_t> codes(count);
    if (!in->Units(codes.data(), count)) return in->short_status();
    std::vector<int32_t> states(count);
    for (int32_t i = 0; i < count; ++i) states[i] = CodeToState(codes[i]);
    lists.push_back(std::move(states));
  }
  if (lists.empty()) return 0;
  // The view points into lists, so lists must stay unchanged until the add call returns.
  std::vector<CmdStateList> view;
  for (const auto& l : lists) view.push_back({static_cast<int32_t>(l.size()), l.data()});
  status = CmdMgrAddCommandWithStateLists(r->commands, text, view.data(), static_cast<int32_t>(view.size()),
                                          identifier, kind, category);
  return status == kCmdNoMemory ? status : 0;
}

// Empties the selected categories before anything is read. A load that ends early therefore leaves
// the records added up to that point, not the earlier commands.
int32_t Load(VsrRecognizer* r, Source* in, int32_t mask, CmdFileForm form) {
  if (CmdMgrRemoveAll(r->commands, mask) == kCmdNoMemory) return kCmdNoMemory;
  std::vector<uint16_t> name(kFirstNameBuffer + 1);
  for (int32_t c = 0; c < 4; ++c) {
    if ((mask & (1 << c)) == 0) continue;
    uint32_t offset;
    uint16_t count;
    if (!in->Seek(static_cast<uint32_t>(4 * c)) || !in->U32(&offset)) return in->short_status();
    if (!in->Seek(offset) || !in->U16(&count)) return in->short_status();
    // One reallocation for the whole category, instead of repeated growth during the adds.
    if (CmdMgrReserve(r->commands, count) != 0) return kCmdNoMemory;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t status = LoadRecord(r, in, form, 1 << c, &name);
      if (status != 0) return status;
    }
  }
  return 0;
}

}  // namespace

int32_t VsrSaveCommandFile(VsrRecognizer* r, const char* path, int32_t mask, CmdFileForm form) {
  if (path == nullptr || path[0] == 0) return kCmdFileIo;
  if (r->commands == nullptr || r->decoder == nullptr) return kVsrMissingPart;
  Output out;
  // Holds the place of the four offsets; each is patched when its block's position is known.
  const uint8_t zeros[kHeaderBytes] = {};
  out.Bytes(zeros, kHeaderBytes);
  const CmdMgr* m = r->commands;
  for (int32_t c = 0; c < 4; ++c) {
    // An unselected category still gets an offset and a zero count. With an empty mask the blocks
    // start at 16, 18, 20 and 22 and the file has 24 bytes.
    out.U32At(static_cast<size_t>(4 * c), static_cast<uint32_t>(out.size()));
    if ((mask & (1 << c)) == 0) {
      out.U16(0);
      continue;
    }
    int32_t start, end;
    CmdMgrCategoryRange(m, c, &start, &end);
    out.U16(static_cast<uint16_t>(end - start));
    for (int32_t i = start; i < end; ++i) WriteRecord(r, m->entries[i], form, &out);
  }
  if (out.failed()) return kCmdNoMemory;
  return Replace(path, out);
}

int32_t VsrLoadCommandFile(VsrRecognizer* r, const char* path, int32_t mask, CmdFileForm form) {
  if (path == nullptr || path[0] == 0) return kCmdFileIo;
  if (r->commands == nullptr || r->decoder == nullptr) return kVsrMissingPart;
  // The file is opened before Load runs, so a path that cannot be opened leaves the command lists
  // as they were.
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kCmdFileIo;
  Source in(file);
  const int32_t status = Load(r, &in, mask, form);
  std::fclose(file);
  return status;
}

int32_t VsrLoadCommandBlock(VsrRecognizer* r, const void* block, int32_t size, int32_t mask) {
  if (r->commands == nullptr || r->decoder == nullptr) return kVsrMissingPart;
  // A null block or a negative size counts as empty, so the first read ends the load with
  // kCmdFileBlockShort.
  Source in(static_cast<const uint8_t*>(block), block == nullptr || size < 0 ? 0 : static_cast<size_t>(size));
  return Load(r, &in, mask, CmdFileForm::kStates);
}

}  // namespace vocrel
