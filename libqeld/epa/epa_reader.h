// EpaReader: reads an EPA archive, the container of every map product and
// data package, through any input stream. It decodes the header, validates
// size, checksum and seal, answers property queries, looks entries up in the
// directory, opens one entry as the current resource, and iterates over all
// entries.
//
// Archive layout (little-endian; offsets from the start of the stream):
//    0   6  tag (kept, not checked)
//    6   4  file size: the archive's total size in bytes
//   10   4  checksum: CRC-32 of bytes 14 to the end
//   14  20  seal: SHA-1 of the sealed part (bytes 34 up to the index offset)
//           followed by the seal constant (epa_seal.h)
//   34   4  index offset: the directory, a patricia index of entry names
//           (patricia_reader.h) whose payloads are EpaEntryCoder entries
//   38   4  data base: every stored entry offset is relative to it
//   42      name (VornStringCoder), property count (u32), that many
//           (name, value) string pairs
// Entries' bytes lie anywhere in the file; each is found only through the
// directory.
//
// Everything read from the archive is treated as hostile: an index offset
// below 34 or beyond the stream is refused with kErrInvalidSize before the
// sealed part is allocated, and the directory reader bounds its walks.
//
// Threads: no lock. The reader moves its stream for every query, so a reader,
// its iterators and its stream are used by one thread at a time; each user
// builds its reader on a stream of its own. The stream is not owned.
#ifndef LIBQELD_EPA_EPA_READER_H_
#define LIBQELD_EPA_EPA_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/epa/epa_entry_coder.h"
#include "libqeld/io/base_coder.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/patricia_reader.h"
#include "libqeld/io/vornstring_coder.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace epa {

class EpaReader : public io::BaseCoder {
 public:
  static constexpr uint32_t kTagSize = 6;
  static constexpr uint32_t kSealSize = 20;
  // Offsets of the header fields.
  static constexpr uint32_t kChecksumStart = 14;  // first byte the checksum covers
  static constexpr uint32_t kSealedStart = 34;    // first byte of the sealed part
  // Block sizes of the checksum and seal passes: a small block on the stack,
  // and a large one from the general heap for long ranges.
  static constexpr uint32_t kChecksumBlockSize = 4096;
  static constexpr uint32_t kLargeBlockSize = 64 * 1024;

  // Walks the directory in ascending byte order of the entry names; Value
  // gives each entry with its offset made absolute.
  class Iterator : public io::PatriciaReader::Iterator {
   public:
    Iterator() : data_base_(0) {}
    ~Iterator() override = default;

    ErrorType Value(EpaFileEntry* entry);

   private:
    friend class EpaReader;
    uint32_t data_base_;
  };

  explicit EpaReader(io::IStreamInterface* stream);
  ~EpaReader() override = default;

  // Reads the header from the stream's current position (seek to 0 first).
  ErrorType Construct();

  // The stream's size against the header's file size: kErrInvalidSize.
  ErrorType ValidateSize();
  // CRC-32 of bytes 14 to the end against the header: kErrInvalidChecksum.
  ErrorType ValidateChecksum();
  // SHA-1 of the sealed part and the constant against the header:
  // kErrInvalidSeal; kErrInvalidSize for an index offset below 34 or beyond
  // the stream.
  ErrorType ValidateSeal();
  // Size, then checksum, then seal; the first failure after an error line.
  ErrorType Validate();

  // The value of the property `name` (exact match); kErrNotFound without an
  // error line when absent.
  ErrorType GetProperty(const libutils::VornString<>& name, libutils::VornString<>* value);
  ErrorType GetProperty(const char* name, libutils::VornString<>* value);

  // Inserts every property into `map` (a container::Map from VornString to
  // VornString, constructed by the caller); a repeated name keeps the later
  // value.
  template <class MapType>
  ErrorType GetPropertyList(MapType* map);

  // The entry `name` with its offset made absolute (the data base is added
  // also when the lookup failed); the lookup's code, no line of its own.
  ErrorType GetFileEntry(const libutils::VornString<>& name, EpaFileEntry* entry);
  ErrorType GetFileEntry(const char* name, EpaFileEntry* entry);

  // Makes the entry `name` the current resource. On failure the previously
  // open resource stays current.
  ErrorType OpenResource(const libutils::VornString<>& name);
  ErrorType OpenResource(const char* name);
  // The current resource's size; kErrNotFound when it is 0 (none open, or an
  // empty one).
  ErrorType GetResourceSize(uint32_t* size) const;
  // The stream's ReadBytes, unchanged (not bounded by the resource).
  ErrorType ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read);
  // Positions relative to the current resource's first byte.
  ErrorType Seek(uint32_t position);
  ErrorType Tell(uint32_t* position);

  // Starts an iteration over the directory.
  ErrorType Begin(Iterator* iterator);

  const uint8_t* GetTag() const { return tag_; }
  uint32_t GetFileSize() const { return file_size_; }
  uint32_t GetChecksum() const { return checksum_; }
  const uint8_t* GetSeal() const { return seal_; }
  const libutils::VornString<>& GetName() const { return name_; }
  uint32_t GetIndexOffset() const { return index_offset_; }
  uint32_t GetDataBase() const { return data_base_; }

 private:
  template <class Key>
  ErrorType GetFileEntryOf(const Key& name, EpaFileEntry* entry);
  template <class Key>
  ErrorType OpenResourceOf(const Key& name);
  template <class Key>
  ErrorType GetPropertyOf(const Key& name, libutils::VornString<>* value);
  static bool NameEquals(const libutils::VornString<>& stored, const libutils::VornString<>& name);
  static bool NameEquals(const libutils::VornString<>& stored, const char* name);
  // Seeks to the property count and reads it.
  ErrorType ReadPropertyCount(uint32_t* count);

  uint8_t tag_[kTagSize];
  uint32_t file_size_;
  uint32_t checksum_;
  uint8_t seal_[kSealSize];
  libutils::VornString<> name_;
  uint32_t index_offset_;
  uint32_t data_base_;
  uint32_t property_position_;
  uint32_t resource_offset_;
  uint32_t resource_size_;
  io::PatriciaReader directory_;
};

template <class MapType>
ErrorType EpaReader::GetPropertyList(MapType* map) {
  uint32_t count = 0;
  ErrorType error_ck = ReadPropertyCount(&count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  io::VornStringCoder coder(input_stream_);
  for (uint32_t i = 0; i < count; ++i) {
    libutils::VornString<> name;
    libutils::VornString<> value;
    error_ck = coder.Decode(&name);
    if (error_ck == kErrNone) error_ck = coder.Decode(&value);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // The map gives an existing name the new value.
    error_ck = map->Insert(name, value);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

}  // namespace epa
}  // namespace libqeld

#endif  // LIBQELD_EPA_EPA_READER_H_
