// Iterator: reads the standard part of an address-point product leaf by
// leaf, in step with a strand edge reader of the road map it belongs to
// (which gives each road edge's street name ids).
//
// "aptstandard" (106) header, byte-wise: value A, value B, the shared table
// size (multi-byte), the leaf offset width and the street-id field width
// (one byte each, at most 32). "aptstandard.loi" (107): per leaf id a
// field of the leaf offset width, the bit position of the leaf's record in
// 106 (all ones: no record). "streetidarray" (108): per street name id a
// field whose lowest bit says whether the street has standard points.
// Leaf record: eight multi-bit group descriptors, then per edge with street
// name ids: a mask byte (mask coder) before the 1st, 9th, ... such edge,
// one bit per edge; an edge whose bit is set has one entry per nonzero
// street name id: a count (count-coder symbols added while they are 127;
// 0 none, 255 a shared group whose shared-index symbol k names an earlier
// entry of the shared-group table, else the number of address points that
// follow; PointDecoder's standard rules).
//
// Hostile data: a group ordinal or shared index at or above the table
// size, a count past 0xFFFFFFFF or larger than the bits left in the
// section, and widths above 32 give kErrBadStream, nothing written; the
// shared table is bounded by the section's bits and starts cleared.
//
// Owns its streams, coders, table and own holder; the file and the strand
// edge reader belong to the caller and must outlive it. One thread at a
// time; several iterators may read one file.
#ifndef LIBQELD_MAP_APT_ITERATOR_H_
#define LIBQELD_MAP_APT_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/apt/apt_struct.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/apt/point_decoder.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class StrandEdgeReader;

namespace apt {

class Iterator : public libcommon::base::Base<> {
 public:
  static constexpr uint32_t kNoLeaf = 0x3FFFFF;
  // The record position of a leaf without a record.
  static constexpr uint64_t kNoRecord = 0xFFFFFFFFu;
  static constexpr uint32_t kCountContinues = 127;
  static constexpr uint32_t kSharedCount = 255;

  Iterator();
  virtual ~Iterator();
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;

  // kErrArgument (null file or strand reader); the stream factory's code
  // (kErrNotFound without the standard part); codebook and header codes;
  // kErrBadStream for widths above 32; kErrNoMemory.
  ErrorType Construct(File* file, StrandEdgeReader* strands);
  // kErrInvalidLeafId for kNoLeaf; seek, read and strand reader codes.
  ErrorType Prepare(uint32_t leaf_id);
  ErrorType Begin();
  // The next road edge; `holder` gets the address points it has for
  // `street_name_id` (emptied first only when the edge has points),
  // positioned from `origin`. The strand reader's kErrNotFound after the
  // last edge.
  ErrorType Next(uint32_t street_name_id, const units::Point2D& origin, APTHolder* holder);
  // The next road edge, nothing delivered.
  ErrorType NextHolder();

  // Resuming a leaf at one of its edges. The shared-group table is the one
  // state an edge's record reads that earlier edges leave: a SharedUses
  // given to SetSharedUses is told every entry Next writes (the group's
  // position) and reads.
  class SharedUses {
   public:
    virtual ~SharedUses() = default;
    virtual void Wrote(uint32_t slot, uint64_t position) = 0;
    virtual void Read(uint32_t slot) = 0;
  };
  void SetSharedUses(SharedUses* uses) { uses_ = uses; }
  // The table cleared as Construct leaves it, no SharedUses told: the
  // iterator reads the leaves after as a new one would.
  void ResetShared();
  // Where the next edge's record starts, with the mask it is read under.
  struct EdgeState {
    uint64_t position = 0;
    uint8_t mask = 0;
    uint8_t maskCounter = 0;
  };
  ErrorType TellEdge(EdgeState* state);
  // Sets a table entry (below the table size) as an earlier edge left it.
  void SetShared(uint32_t slot, uint64_t position);
  // What Next gives on the edge of strand `strand` whose record starts at
  // `state` (TellEdge's, on the leaf begun), without stepping the strand
  // reader.
  ErrorType EdgeAt(const EdgeState& state, uint32_t strand, uint32_t street_name_id, const units::Point2D& origin,
                   APTHolder* holder);
  ErrorType StreetIdHaveApts(uint32_t street_name_id, bool* have);

  bool LeafHasRecord() const { return recordPosition_ != kNoRecord; }
  uint32_t GetSharedTableSize() const { return sharedSize_; }

  // One group of `count` address points at the stream position, pushed
  // into `holder` unless `discard`.
  ErrorType ReadNameIdAPTs(bool discard, uint32_t count, APTHolder* holder, const units::Point2D& origin);

 private:
  // Next's record of one edge of strand `strand`.
  ErrorType Next(uint32_t strand, uint32_t street_name_id, const units::Point2D& origin, APTHolder* holder);
  // The count at the stream position (127-continued).
  ErrorType ReadCount(uint32_t* count);

  uint32_t valueA_ = 0;
  uint32_t valueB_ = 0;
  uint8_t leafOffsetWidth_ = 0;
  uint8_t streetIdWidth_ = 0;
  uint64_t noRecordValue_ = 0;
  io::IStreamInterface* dataStream_ = nullptr;
  io::IStreamInterface* loiStream_ = nullptr;
  io::IStreamInterface* streetStream_ = nullptr;
  io::BitIStreamAdapter* dataBits_ = nullptr;
  io::BitIStreamAdapter* loiBits_ = nullptr;
  io::BitIStreamAdapter* streetBits_ = nullptr;
  PointDecoder::ByteCoder maskCoder_;
  PointDecoder::ByteCoder sharedCoder_;
  PointDecoder::ByteCoder countCoder_;
  PointDecoder points_;
  File* file_ = nullptr;
  uint64_t recordPosition_ = kNoRecord;
  uint8_t maskCounter_ = 0;
  uint8_t mask_ = 0;
  StrandEdgeReader* strands_ = nullptr;
  StreetAPTEdgeId ownHolder_;
  uint64_t* shared_ = nullptr;
  uint32_t sharedSize_ = 0;
  uint64_t dataBits64_ = 0;
  SharedUses* uses_ = nullptr;
};

}  // namespace apt
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_APT_ITERATOR_H_
