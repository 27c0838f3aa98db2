// GeocodingReader: the house-number ranges of a road map ("search" +
// "/geocoding"), read leaf by leaf in step with the strand edge reader,
// which gives each edge's street name ids and areas; and the records the
// ranges come back in.
//
// Section header: two multi-byte values, the house-number flag byte (also
// the width of the leaf offset array), the escape group and the base group.
// Leaf data, at the leaf's bit offset: N - 1 (base codebook), N base values
// (base group), then per edge and per nonzero street name id of the edge one
// block: a range count c (0 none; 0xFFFFFFFF a shared block, followed by the
// index k of a block stored in place earlier on the same edge), the base
// index b when N >= 2, and c ranges: flags symbol h, a side bit unless h has
// bit 1, the start delta and the length (escape group when h has bit 4 and
// bit 5 respectively, else the house-number codebook). A running number
// starts at base[b]; first = running + delta, last = first + length.
//
// Hostile data: N above the base codebook's symbol count, or a range count
// larger than the bits left in the section, gives kErrBadStream before
// anything is read or allocated for it; a base index at or above N gives
// kErrGeneral.
//
// One thread at a time per reader; the stream and the per-leaf tables are
// its state. The map file, the strand edge reader and the leaf offsets must
// outlive it.
#ifndef LIBQELD_MAP_GEOCODING_READER_H_
#define LIBQELD_MAP_GEOCODING_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/map/auto_release_pointer_list.h"
#include "libqeld/map/search_file.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class MapFile;
class SearchLoiFiles;
class StrandEdgeReader;

// One house-number range.
struct GeocodingRange : public libcommon::base::Base<> {
  // Flag bits beyond the stored low four.
  static constexpr uint8_t kBothSides = 0x02;
  static constexpr uint8_t kMixedParity = 0x08;
  static constexpr uint8_t kSideTwo = 0x10;
  static constexpr uint8_t kEven = 0x20;
  static constexpr uint8_t kOdd = 0x40;

  uint32_t first = 0;
  uint32_t last = 0;
  uint8_t flags = 0;
  uint8_t index = 0;
  uint32_t areaId = 0xFFFFFFFF;
};

// The ranges of one edge for one street name; owns them.
class GeocodingEdgeId : public AutoReleasePointerList<GeocodingRange>, public libcommon::base::Base<> {
 public:
  using libcommon::base::Base<>::operator new;
  using libcommon::base::Base<>::operator delete;

  GeocodingEdgeId() = default;
  ~GeocodingEdgeId() override = default;
  // A copy of `range` numbered with the count before it; kErrNoMemory.
  ErrorType PushBack(const GeocodingRange& range);
  // PushBack of every range of `other`, in order.
  ErrorType Append(const GeocodingEdgeId& other);

  uint32_t valueA = 0;
  uint32_t valueB = 0;
  // The road edge the ranges lie on, where the caller knows it.
  uint64_t edgeId = 0;
};

// The ranges of one street name id, edge by edge; owns them.
class GeocodingForStreetNameId : public AutoReleasePointerList<GeocodingEdgeId>, public libcommon::base::Base<> {
 public:
  using libcommon::base::Base<>::operator new;
  using libcommon::base::Base<>::operator delete;

  GeocodingForStreetNameId() = default;
  ~GeocodingForStreetNameId() override = default;
  // Appends a new copy of `ranges`; kErrNoMemory.
  ErrorType Clone(const GeocodingEdgeId& ranges);

  uint32_t streetNameId = 0;
};

// The ranges of one edge grouped by street name id.
class GeocodingForEdgeId : public AutoReleasePointerList<GeocodingForStreetNameId> {};

class GeocodingReader : public libcommon::base::Base<> {
 public:
  static constexpr int32_t kSection = 39;
  static constexpr uint32_t kSharedBlock = 0xFFFFFFFF;

  GeocodingReader();
  virtual ~GeocodingReader();
  GeocodingReader(const GeocodingReader&) = delete;
  GeocodingReader& operator=(const GeocodingReader&) = delete;

  // kErrArgument without a map file, strand reader or offsets.
  virtual ErrorType Construct(MapFile* map_file, StrandEdgeReader* strands, SearchLoiFiles* loi_files);
  // The leaf's offset, then the strand edge reader on the same leaf.
  virtual ErrorType Prepare(uint32_t leaf_id);
  // Starts the strand edge reader and reads the leaf's base table.
  ErrorType Begin();
  // The next edge; `ranges` gets the ranges of `street_name_id` there.
  // kErrNotFound after the last edge.
  ErrorType Next(uint32_t street_name_id, GeocodingEdgeId* ranges);
  // The next edge, nothing collected.
  ErrorType Next();
  // Where the next edge's blocks start (taken before a Next).
  ErrorType TellEdge(uint64_t* position);
  // What Next(street_name_id, ranges) gives on the edge whose blocks start
  // at `position` (TellEdge's, on the leaf begun) and whose strand is
  // `strand`, read from there without stepping the strand reader.
  ErrorType EdgeAt(uint64_t position, uint32_t strand, uint32_t street_name_id, GeocodingEdgeId* ranges);
  // The next edge; `streets` gets one entry per street name with ranges.
  ErrorType Next(GeocodingForEdgeId* streets);
  // One block's base index and `count` ranges at the current position,
  // appended to `ranges` unless `skip`.
  ErrorType ReadNameIdRanges(bool skip, uint32_t count, GeocodingEdgeId* ranges);

  // Where the reader stands between two edges (its strand reader apart),
  // to come back to with Seek after Begin on the same leaf.
  ErrorType Tell(uint64_t* bits);
  ErrorType Seek(uint64_t bits);

  bool HasHouseNumbers() const { return hasHouseNumbers_; }
  uint32_t GetBaseCount() const { return baseCount_; }

 private:
  // The edge loop of the Next forms: `key` the wanted id, or every id
  // when `streets` is given.
  ErrorType NextEdge(uint32_t key, GeocodingEdgeId* ranges, GeocodingForEdgeId* streets);
  // Its blocks of one edge, of strand `strand`, at the stream position.
  ErrorType NextEdge(uint32_t strand, uint32_t key, GeocodingEdgeId* ranges, GeocodingForEdgeId* streets);
  // The block at `position` (stored in place) read into `ranges`; the
  // stream returns to where it was.
  ErrorType ReadSharedBlock(uint64_t position, GeocodingEdgeId* ranges);
  ErrorType CheckCount(uint32_t count);

  int64_t leafOffset_;
  uint32_t valueA_;
  uint32_t valueB_;
  bool hasHouseNumbers_;
  io::IStreamInterface* stream_;
  io::BitIStreamAdapter* bits_;
  const SearchFile::WordCoder* flagsCoder_;
  const SearchFile::WordCoder* countCoder_;
  const SearchFile::WordCoder* numberCoder_;
  const SearchFile::WordCoder* sharedCoder_;
  const SearchFile::WordCoder* baseCoder_;
  io::MultiBitGroup escapeGroup_;
  io::MultiBitGroup baseGroup_;
  StrandEdgeReader* strands_;
  SearchLoiFiles* loiFiles_;
  GeocodingEdgeId collected_;
  container::List<uint64_t> blockPositions_;  // of the edge's blocks: the first blockCount_
  uint32_t blockCount_ = 0;
  uint32_t* base_;
  uint32_t baseCapacity_;
  uint32_t baseCount_;
  uint64_t sectionBits_;
  uint32_t edgeStrand_ = 0;  // the strand of the edge whose blocks are read
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GEOCODING_READER_H_
