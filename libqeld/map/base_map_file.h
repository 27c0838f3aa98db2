// BaseMapFile: the base of every map content product (road map, world and
// store maps, buildings, landmarks, traffic, speed cameras, 3D models,
// points of interest, address points and the resource products). A content
// product keeps its data streams as named entries of one EPA archive; the
// file looks the entries up once, when it opens, into a table of absolute
// section offsets indexed by fixed section ids, and hands out input streams
// positioned at a section.
//
// Section ids 0 to 124 form one numbering shared by all product classes
// (GetSectionName gives each id's entry name), so every class fits the same
// 125-slot table. A slot holds -1 when the entry is absent or the class does
// not use the id. The base LoadSectionOffsets only builds the table of -1;
// each class overrides it, calls the base first and fills its own ids with
// LoadSection. Entries the archive places outside the file are refused
// (kErrInvalidSize), so every offset in the table is a position inside the
// file.
//
// Owns: the section table (memory manager), the header stream (a data-cache
// stream at file position 0 on which classes build their EPA readers) and
// the path. Streams from StreamFactory belong to the caller.
//
// Threads: no lock of its own. Data-cache streams read through the file's
// shared stream, which serialises the one file handle; file streams from
// StreamFactory open a handle of their own.
#ifndef LIBQELD_MAP_BASE_MAP_FILE_H_
#define LIBQELD_MAP_BASE_MAP_FILE_H_

#include <cstddef>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/data_cache_istream.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/products/file.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace epa {
class EpaReader;
}  // namespace epa

namespace map {

class BaseMapFile : public products::File {
 public:
  // Slots of the section table: ids 0 to kSectionCount - 1.
  static constexpr int32_t kSectionCount = 125;
  // The slot value of a section the file does not have.
  static constexpr int32_t kNoSection = -1;

  // Section ids from `first` to `last`, both included.
  struct SectionRange {
    int32_t first;
    int32_t last;
  };

  explicit BaseMapFile(const uint16_t& product_id);
  // Close, then the product file's destructor.
  ~BaseMapFile() override;

  // The product open, then the header stream at file position 0, then
  // LoadSectionOffsets of the class.
  ErrorType Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) override;
  // A fresh table with every slot -1 (an earlier table is freed first).
  // Overrides call this first, then fill their ids.
  virtual ErrorType LoadSectionOffsets();
  // Frees the table and the header stream and gives the data-cache file id
  // back; the file handle stays open for streams still reading it. Always
  // succeeds.
  void Close() override;

  // A data-cache stream positioned at the section (its position 0 is the
  // section's first byte). kErrNotFound for an id outside the table or a
  // section the file lacks, kErrNoMemory (out null) when the stream cannot
  // be allocated; a failed bind leaves the stream in `out` for the caller.
  virtual ErrorType StreamFactory(io::IStreamInterface** out, int32_t section_id);
  // A plain file stream of its own handle whose position 0 is the section's
  // first byte; needs no data cache. Results as above; a failed open leaves
  // the stream in `out` for the caller.
  virtual ErrorType StreamFactory(io::FileIStream** out, int32_t section_id);

  // The absolute offset of the section in the file, or kNoSection (also for
  // ids outside the table and while no table exists).
  int32_t GetSectionOffset(int32_t section_id) const;
  // The byte size of a section found by the offset table; 0 for a section
  // the file lacks. Readers bound their counts and ids by it.
  uint32_t GetSectionSize(int32_t section_id) const;
  // Looks up the entry `name` with `reader` (constructed on a stream at
  // this file's position 0) and gives its absolute offset, checked as
  // LoadSection checks it. For objects that keep section tables of their
  // own (the road layers); valid once LoadSectionOffsets has run.
  ErrorType FindEntryOffset(epa::EpaReader* reader, const char* name, int32_t* offset,
                            uint32_t* size = nullptr) const;

  // The path given to Open.
  const libutils::VornString<>& GetFilePath() const { return path_; }

  // The archive entry name of a section id; null for the unused id 105 and
  // for ids outside the table.
  static const char* GetSectionName(int32_t section_id);

 protected:
  io::DataCacheIStream* GetHeaderStream() const { return header_stream_; }

  // Reads the archive header from the header stream into `reader` (built on
  // GetHeaderStream()).
  ErrorType ConstructHeaderReader(epa::EpaReader* reader);
  // The product's "search_timestamp" (products::File::ReadSearchTimestamp)
  // read through a header reader of its own.
  ErrorType ReadHeaderSearchTimestamp(uint32_t* timestamp);
  // Looks up the entry of `section_id` with `reader` (constructed by
  // ConstructHeaderReader) and puts its absolute offset into the slot. The
  // lookup's code when it fails (kErrNotFound, without an error line, for an
  // absent entry: callers decide whether the entry is required);
  // kErrInvalidSize when the entry does not lie inside the file.
  ErrorType LoadSection(epa::EpaReader* reader, int32_t section_id);
  // For classes whose entries are all optional: a fresh table (the base
  // LoadSectionOffsets), then LoadSection for every id of the ranges; absent
  // entries stay -1.
  ErrorType LoadOptionalSections(const SectionRange* ranges, size_t count);
  // For classes whose entries are all required: a fresh table, then
  // LoadSection for each id in the given order. The first entry that fails
  // (an absent one with kErrNotFound) ends the call; slots filled before it
  // keep their offsets.
  ErrorType LoadRequiredSections(const int32_t* section_ids, size_t count);

 private:
  // A fresh table (the base LoadSectionOffsets), then the archive header
  // read into `reader`, built on the header stream.
  ErrorType StartSectionLookup(epa::EpaReader* reader);

  libutils::VornString<> path_;
  // kSectionCount absolute offsets (kNoSection: absent), from the memory
  // manager; null before LoadSectionOffsets and after Close.
  int32_t* section_offsets_;
  // The entries' byte sizes beside the offsets (0: absent).
  uint32_t section_sizes_[kSectionCount];
  // Null before Open and after Close.
  io::DataCacheIStream* header_stream_;
  // Size of the file as the header stream sees it, taken by
  // ConstructHeaderReader for the entry checks.
  uint32_t file_size_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_BASE_MAP_FILE_H_
