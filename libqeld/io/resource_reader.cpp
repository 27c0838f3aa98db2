// Resource container reader.
#include "libqeld/io/resource_reader.h"

#include <cstring>

#include "libqeld/debug/error_line.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace io {

// With table_words_ at 0, a Decode made before Construct refuses every index with kErrOverflow.
ResourceReader::ResourceReader(IStreamInterface* input)
    : BaseCoder(input),
      last_index_(0),
      start_position_(0),
      table_position_(0),
      table_words_(0),
      stream_size_(0),
      coder_(input) {}

// Decode relies on the caller having got kErrNone here: table_words_ is already filled in when the
// magic, version or table size check fails. The start position is taken before the header is read
// because entry offsets count from there.
ErrorType ResourceReader::Construct() {
  ErrorType error_ck = input_stream_->Tell(&start_position_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint32_t magic = 0;
  uint32_t version = 0;
  uint32_t skipped = 0;
  error_ck = coder_.Decode(&magic);
  if (error_ck == kErrNone) error_ck = coder_.Decode(&version);
  if (error_ck == kErrNone) error_ck = coder_.Decode(&skipped);
  if (error_ck == kErrNone) error_ck = coder_.Decode(&table_words_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (magic != kMagic) {
    QELD_ERROR_LINE(kErrNotSupported);
    return kErrNotSupported;
  }
  if (version != kVersion) {
    QELD_ERROR_LINE(kErrNotSupported);
    return kErrNotSupported;
  }
  // Wraps to the largest 32-bit value when n is 0, which is why Decode tests table_words_ before
  // it compares the index.
  last_index_ = table_words_ - 1;
  error_ck = input_stream_->Tell(&table_position_);
  if (error_ck == kErrNone) error_ck = input_stream_->Size(&stream_size_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The whole table lies inside the stream.
  if (static_cast<uint64_t>(table_position_) + 4ull * table_words_ > stream_size_) {
    QELD_ERROR_LINE(kErrInvalidSize);
    return kErrInvalidSize;
  }
  return kErrNone;
}

ErrorType ResourceReader::Decode(uint32_t index, libutils::VornString<>* text) {
  if (table_words_ == 0 || index > last_index_) {
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  // T[index - 1] and T[index]; for index 0 the word before the table (n).
  uint32_t begin = 0;
  uint32_t end = 0;
  // One seek serves both reads, since the two bounds are neighbouring words: index 3 reads table
  // offsets 8 and 12, T[2] and T[3]. The index is below n and the table fits the stream, so the
  // sum cannot wrap.
  ErrorType error_ck = input_stream_->Seek(table_position_ + 4 * index - 4);
  if (error_ck == kErrNone) error_ck = coder_.Decode(&begin);
  if (error_ck == kErrNone) error_ck = coder_.Decode(&end);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Summed in 64 bits so that a large offset cannot wrap past the check below. With the container
  // at 100, n = 3 and bounds 16 and 21, the entry is 5 bytes at 128, right behind the table. The
  // first two tests keep both subtractions from going below zero, and a position that passes fits
  // the 32-bit seek.
  const uint64_t position = static_cast<uint64_t>(start_position_) + begin + 4ull * table_words_;
  if (end < begin || position > stream_size_ || end - begin > stream_size_ - position) {
    QELD_ERROR_LINE(kErrInvalidSize);
    return kErrInvalidSize;
  }
  const uint32_t size = end - begin;
  if (size == 0) {
    text->Clear();
    return kErrNone;
  }
  error_ck = input_stream_->Seek(static_cast<uint32_t>(position));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  char* buffer = static_cast<char*>(manager->Alloc(size));
  if (buffer == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = input_stream_->ReadBytes(reinterpret_cast<uint8_t*>(buffer), size, nullptr);
  if (error_ck != kErrNone) {
    manager->Free(buffer);
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Bytes after the first NUL are dropped, so a 4-byte entry 'a', 'b', NUL, 'c' gives a text of
  // length 2.
  const void* nul = std::memchr(buffer, 0, size);
  const uint32_t length = nul != nullptr ? static_cast<uint32_t>(static_cast<const char*>(nul) - buffer) : size;
  const bool assigned = text->Assign(buffer, length);
  manager->Free(buffer);
  if (!assigned) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

}  // namespace io
}  // namespace libqeld
