/*
 * Parses an archive's header once, then answers each query by moving the one input stream and
 * decoding on demand. Construct must succeed first: it fills in the offsets, checksum and seal
 * that the validation passes, property scans and directory lookups rely on. Lookups turn stored
 * relative offsets into stream positions, and opening a resource only records where it lies for
 * later Seek and Tell calls. Queries leave the stream wherever they stopped, so each one seeks to
 * its own start.
 */
#include "libqeld/epa/epa_reader.h"

#include <cstring>

#include "libqeld/base/crc32.h"
#include "libqeld/base/sha1.h"
#include "libqeld/epa/epa_seal.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace epa {

namespace {

// Each byte is widened before its shift, so a high top byte cannot run into the sign bit of int.
// Bytes 2A 01 00 00 give 42 + 256 = 298.
uint32_t LittleEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Reads bytes [begin, end) of `stream` in blocks and hands each block to
// `consume`. Long ranges are read in large blocks from the general heap, so
// the pass runs at the speed of what consumes the bytes rather than of the
// reads; short ranges, and any range when the heap refuses, in a small block
// on the stack. Stream failures are returned after an error line.
template <class Consumer>
ErrorType ForEachBlock(io::IStreamInterface* stream, uint32_t begin, uint32_t end, Consumer consume) {
  // An empty range leaves the stream where it was, and this test also keeps end - begin from
  // wrapping below.
  if (begin >= end) return kErrNone;
  ErrorType error_ck = stream->Seek(begin);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  uint8_t small_block[EpaReader::kChecksumBlockSize];
  uint8_t* block = small_block;
  uint32_t block_size = EpaReader::kChecksumBlockSize;
  // The comparison is strict: a range of exactly 65536 bytes still goes through the stack block,
  // in 16 reads of 4096.
  if (end - begin > EpaReader::kLargeBlockSize) {
    void* large = manager->Alloc(EpaReader::kLargeBlockSize);
    if (large != nullptr) {
      block = static_cast<uint8_t*>(large);
      block_size = EpaReader::kLargeBlockSize;
    }
  }
  // With the small block, 10000 bytes arrive as 4096, 4096 and 1808; the consumer must accept a
  // shorter last block.
  for (uint32_t left = end - begin; left > 0;) {
    const uint32_t count = left < block_size ? left : block_size;
    error_ck = stream->ReadBytes(block, count, nullptr);
    // Leaving the loop rather than the function lets a failed read still reach the Free below.
    if (error_ck != kErrNone) break;
    consume(block, count);
    left -= count;
  }
  if (block != small_block) manager->Free(block);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace

// A resource offset of 0 makes Seek and Tell work in plain stream positions until a resource is
// opened. The directory reader shares this same stream.
EpaReader::EpaReader(io::IStreamInterface* stream)
    : io::BaseCoder(stream),
      tag_(),
      file_size_(0),
      checksum_(0),
      seal_(),
      index_offset_(0),
      data_base_(0),
      property_position_(0),
      resource_offset_(0),
      resource_size_(0),
      directory_(stream) {}

ErrorType EpaReader::Construct() {
  // The fixed fields, each read as its own ReadBytes.
  uint8_t word[4];
  // Each step runs only if the one before succeeded. The word buffer is reused, so every field has
  // to be converted before the next read overwrites it.
  ErrorType error_ck = input_stream_->ReadBytes(tag_, kTagSize, nullptr);
  if (error_ck == kErrNone) error_ck = input_stream_->ReadBytes(word, 4, nullptr);
  if (error_ck == kErrNone) {
    file_size_ = LittleEndian32(word);
    error_ck = input_stream_->ReadBytes(word, 4, nullptr);
  }
  if (error_ck == kErrNone) {
    checksum_ = LittleEndian32(word);
    error_ck = input_stream_->ReadBytes(seal_, kSealSize, nullptr);
  }
  if (error_ck == kErrNone) error_ck = input_stream_->ReadBytes(word, 4, nullptr);
  if (error_ck == kErrNone) {
    index_offset_ = LittleEndian32(word);
    error_ck = input_stream_->ReadBytes(word, 4, nullptr);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The buffer now holds the last fixed field, bytes 38 to 41; the name follows at 42.
  data_base_ = LittleEndian32(word);

  io::VornStringCoder name_coder(input_stream_);
  error_ck = name_coder.Decode(&name_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The name varies in length, so the start of the properties has no fixed offset and is
  // remembered here for later queries.
  error_ck = input_stream_->Tell(&property_position_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType EpaReader::ValidateSize() {
  uint32_t size = 0;
  ErrorType error_ck = input_stream_->Size(&size);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Only an exact match passes: a truncated stream and one with extra bytes at the end both fail.
  return size == file_size_ ? kErrNone : kErrInvalidSize;
}

ErrorType EpaReader::ValidateChecksum() {
  uint32_t size = 0;
  ErrorType error_ck = input_stream_->Size(&size);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // ForEachBlock would take a stream shorter than 14 bytes for an empty range and leave the sum at
  // 0, so it is refused first.
  if (size < kChecksumStart) return kErrInvalidSize;
  uint32_t crc = 0;
  // Capturing by reference carries the running value from block to block, which makes the result
  // independent of the block size.
  error_ck = ForEachBlock(input_stream_, kChecksumStart, size, [&crc](const uint8_t* block, uint32_t count) {
    crc = base::Crc32Update(crc, block, count);
  });
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return crc == checksum_ ? kErrNone : kErrInvalidChecksum;
}

ErrorType EpaReader::ValidateSeal() {
  uint32_t size = 0;
  ErrorType error_ck = input_stream_->Size(&size);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The sealed part must lie within the stream, after the fixed fields it
  // starts with.
  if (index_offset_ < kSealedStart || index_offset_ > size) return kErrInvalidSize;

  // One digest over the sealed part, then the constant; the part is read in
  // blocks, so no buffer of its length is needed.
  base::Sha1Context context;
  base::Sha1Init(&context);
  // The range starts just past the stored seal, so the digest never covers itself.
  error_ck = ForEachBlock(input_stream_, kSealedStart, index_offset_, [&context](const uint8_t* block, uint32_t count) {
    base::Sha1Update(&context, block, count);
  });
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The constant must come after the archive's bytes and before Sha1Final; any other order gives a
  // different digest.
  base::Sha1Update(&context, GetSealConstant(), kSealConstantSize);
  uint8_t digest[base::kSha1DigestSize];
  base::Sha1Final(&context, digest);
  return std::memcmp(digest, seal_, kSealSize) == 0 ? kErrNone : kErrInvalidSeal;
}

ErrorType EpaReader::Validate() {
  // The size check is a single query while the next two read through the stream, so a wrong length
  // ends validation before those passes.
  ErrorType error_ck = ValidateSize();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = ValidateChecksum();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = ValidateSeal();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// On success the stream stands at the first property name, where the callers start decoding.
ErrorType EpaReader::ReadPropertyCount(uint32_t* count) {
  ErrorType error_ck = input_stream_->Seek(property_position_);
  if (error_ck == kErrNone) error_ck = io::StandardCoder(input_stream_).Decode(count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

bool EpaReader::NameEquals(const libutils::VornString<>& stored, const libutils::VornString<>& name) {
  return stored.Compare(name) == 0;
}

bool EpaReader::NameEquals(const libutils::VornString<>& stored, const char* name) {
  const size_t length = std::strlen(name);
  // Lengths are compared first, so memcmp stays within both texts and a mere prefix does not
  // match: "map" differs from "maps".
  return stored.GetByteLength() == length && std::memcmp(stored.GetText(), name, length) == 0;
}

// Scans the pairs in stored order and stops at the first match, so a repeated name gives its
// earlier value here, whereas GetPropertyList ends with the later one.
template <class Key>
ErrorType EpaReader::GetPropertyOf(const Key& name, libutils::VornString<>* value) {
  uint32_t count = 0;
  ErrorType error_ck = ReadPropertyCount(&count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (count == 0) return kErrNotFound;
  io::VornStringCoder coder(input_stream_);
  libutils::VornString<> stored;
  for (uint32_t i = 0; i < count; ++i) {
    error_ck = coder.Decode(&stored);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (NameEquals(stored, name)) {
      // The stream now stands right at the matching value, so it is decoded straight into the
      // caller's string.
      error_ck = coder.Decode(value);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      return kErrNone;
    }
    // The value of a pair that did not match must still be decoded, since its length is known only
    // by reading it; otherwise the next pass would take it for a name.
    error_ck = coder.Decode(&stored);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNotFound;
}

ErrorType EpaReader::GetProperty(const libutils::VornString<>& name, libutils::VornString<>* value) {
  return GetPropertyOf(name, value);
}

ErrorType EpaReader::GetProperty(const char* name, libutils::VornString<>* value) {
  return GetPropertyOf(name, value);
}

template <class Key>
ErrorType EpaReader::GetFileEntryOf(const Key& name, EpaFileEntry* entry) {
  // The directory reader is passed no position, so the stream has to be placed at the index before
  // the lookup.
  ErrorType error_ck = input_stream_->Seek(index_offset_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = directory_.GetPayload<EpaEntryCoder>(name, entry);
  entry->offset += data_base_;
  return error_ck;
}

ErrorType EpaReader::GetFileEntry(const libutils::VornString<>& name, EpaFileEntry* entry) {
  return GetFileEntryOf(name, entry);
}

ErrorType EpaReader::GetFileEntry(const char* name, EpaFileEntry* entry) { return GetFileEntryOf(name, entry); }

template <class Key>
ErrorType EpaReader::OpenResourceOf(const Key& name) {
  ErrorType error_ck = input_stream_->Seek(index_offset_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Decoding into a local entry keeps a failed lookup from touching the current resource.
  EpaFileEntry entry;
  error_ck = directory_.GetPayload<EpaEntryCoder>(name, &entry);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // With a data base of 1000, a stored offset of 24 gives 1024. The stream itself is still where
  // the lookup left it, so call Seek(0) before reading the resource.
  resource_offset_ = data_base_ + entry.offset;
  resource_size_ = entry.size;
  return kErrNone;
}

ErrorType EpaReader::OpenResource(const libutils::VornString<>& name) { return OpenResourceOf(name); }

ErrorType EpaReader::OpenResource(const char* name) { return OpenResourceOf(name); }

ErrorType EpaReader::GetResourceSize(uint32_t* size) const {
  *size = resource_size_;
  // The size is written in both cases, so a caller that gets kErrNotFound still sees 0.
  return resource_size_ == 0 ? kErrNotFound : kErrNone;
}

// Reads from wherever the shared stream stands; after any property or directory query, Seek again
// before continuing with the resource.
ErrorType EpaReader::ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) {
  return input_stream_->ReadBytes(buffer, count, read);
}

// For a resource at 5000, Seek(20) moves the stream to 5020 and Tell then reports 20.
ErrorType EpaReader::Seek(uint32_t position) { return input_stream_->Seek(position + resource_offset_); }

ErrorType EpaReader::Tell(uint32_t* position) {
  ErrorType error_ck = input_stream_->Tell(position);
  if (error_ck != kErrNone) return error_ck;
  *position -= resource_offset_;
  return kErrNone;
}

ErrorType EpaReader::Begin(Iterator* iterator) {
  ErrorType error_ck = input_stream_->Seek(index_offset_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = directory_.Begin(iterator);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The iterator keeps its own copy of the data base, because its Value has no reader to ask.
  iterator->data_base_ = data_base_;
  return kErrNone;
}

ErrorType EpaReader::Iterator::Value(EpaFileEntry* entry) {
  ErrorType error_ck = io::PatriciaReader::Iterator::Value<EpaEntryCoder>(entry);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The base is added only to a freshly decoded relative offset, so a failed Value returns before
  // any adjustment.
  entry->offset += data_base_;
  return kErrNone;
}

}  // namespace epa
}  // namespace libqeld
