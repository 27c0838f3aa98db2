// PostalcodeStrandEdgeReader: which postal codes apply to every road edge
// of a leaf, per side ("search" + "/postalcode"). Postal codes are stored
// once per strand of the leaf, except for strands marked as storing them
// per edge; the reader loads a leaf's strand table (Begin), then steps edge
// by edge in the leaf's edge order (Next).
//
// Header: two multi-byte values, a byte, the largest base value count (4
// bytes, little-endian), the per-edge groups value, G0-G2 and, when that
// value is not 0, G3-G7. Leaf block: strand count - 1 (strand codebook); a
// bit: entry counts follow; a bit: base values follow (count - 1 as G2,
// then multi-byte values; else one base value 0); per strand its entries:
// the first a base index (G2, with two or more base values) and a G0
// delta from that base, the others G1 deltas; an id of 0 first, or a 0
// delta later, marks per-edge storage; the first id is followed by its
// side (0 both, 10 side 1, 11 side 2), which later entries share (3 after
// a marker). With a marker, the per-edge id bounds follow (two multi-byte
// values). Then per edge: its strand index (0xFFFFFFFF none) and, for a
// marked strand, its own entries: count - 1 (G5), id deltas (G3, then G4),
// side bits, a signed G6 dx and G7 dy.
//
// Hostile data: a base value count above the header's largest, a base
// index at or above the values read, a count larger than the bits left, or
// an edge's strand index at or above the strand count give kErrBadStream; a
// base index at or above the header's largest kErrNotFound.
//
// One thread at a time per reader.
#ifndef LIBQELD_MAP_POSTALCODE_STRAND_EDGE_READER_H_
#define LIBQELD_MAP_POSTALCODE_STRAND_EDGE_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/map/search_file.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class MapFile;
class SearchLoiFiles;

struct PostalcodeIdSide {
  uint32_t id = 0;
  uint32_t side = 3;
};

class PostalcodeStrandEdgeReader : public libcommon::base::Base<> {
 public:
  using IdSideList = container::List<PostalcodeIdSide>;
  using IdList = container::List<uint32_t>;

  static constexpr int32_t kSection = 52;
  static constexpr uint32_t kNoStrand = 0xFFFFFFFF;
  static constexpr uint32_t kNoData = 0xFFFFFFFF;

  PostalcodeStrandEdgeReader();
  virtual ~PostalcodeStrandEdgeReader();
  PostalcodeStrandEdgeReader(const PostalcodeStrandEdgeReader&) = delete;
  PostalcodeStrandEdgeReader& operator=(const PostalcodeStrandEdgeReader&) = delete;

  virtual ErrorType Construct(MapFile* map_file, SearchLoiFiles* loi_files);
  virtual ErrorType Prepare(uint32_t leaf_id);
  ErrorType Begin();
  ErrorType Next();
  ErrorType Next(uint32_t postalcode_id, uint8_t* found, uint8_t* on_edge);
  ErrorType Next(IdList* ids);

  // Where the reader stands between two edges, to come back to with Seek
  // after Begin on the same leaf.
  ErrorType Tell(uint64_t* bits, uint32_t* strand);
  ErrorType Seek(uint64_t bits, uint32_t strand);

  uint32_t GetStrandCount() const { return loadedCount_; }
  ErrorType GetStrandPostalcodeIds(uint32_t index, const IdSideList** list) const;
  ErrorType GetCurrentStrandPostalcodeIds(const IdSideList** list) const;
  ErrorType HasPostalcodeId(uint32_t id, uint8_t* has) const;
  int32_t GetDx() const { return dx_; }
  int32_t GetDy() const { return dy_; }

 private:
  struct EdgeEntry {
    uint32_t id;
    uint32_t side;
    int32_t dx;
    int32_t dy;
  };
  ErrorType LoadStrandPostalcodeIds();
  ErrorType EnsureStrands(uint32_t count);
  void FreeStrands();
  ErrorType ReadSide(uint32_t* side);
  ErrorType CheckCount(uint64_t count);
  // The edge's strand index and, for a marked strand, its own entries
  // handed to `entry`; `has_strand` false for an edge without one.
  template <class Entry>
  ErrorType ReadEdge(bool* has_strand, Entry entry);

  uint32_t leafOffset_;
  uint32_t valueA_;
  uint32_t valueB_;
  uint32_t strandCount_;
  uint32_t perEdgeGroups_;
  uint8_t perEdge_;
  uint32_t maxBaseValues_;
  io::IStreamInterface* stream_;
  io::BitIStreamAdapter* bits_;
  IdSideList* strands_;
  uint32_t capacity_;
  uint32_t loadedCount_;
  uint8_t* markers_;
  uint32_t lowestId_;
  uint32_t highestId_;
  uint32_t lowestEdgeId_;
  uint32_t highestEdgeId_;
  const SearchFile::WordCoder* strandCoder_;
  const SearchFile::WordCoder* countCoder_;
  io::MultiBitGroup groups_[8];
  int32_t dx_;
  int32_t dy_;
  uint32_t currentStrand_;
  SearchLoiFiles* loiFiles_;
  uint64_t sectionBits_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POSTALCODE_STRAND_EDGE_READER_H_
