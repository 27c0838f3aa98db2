// Iterator: the maneuver items of one leaf, read in the order the leaf
// graph asks for them: taint flags of nodes (eight to a taint symbol, most
// significant bit first, a leaf's first flag starting a new byte), an
// edge's two maneuver counts, and neighbour paths (a length symbol n, then
// n 4-bit fields; 0-14 enter the path at its low 4 bits, 15 is skipped).
//
// Every leaf of the table has an entry: a leaf id below the table's first
// id, or 0x3FFFFF, is kErrInvalidLeafId.
//
// Owns its streams, adapter and bit coder; one thread at a time.
#ifndef LIBQELD_MAP_MANEUVERS_ITERATOR_H_
#define LIBQELD_MAP_MANEUVERS_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_coder.h"
#include "libqeld/io/bit_window_reads.h"
#include "libqeld/map/leaf_content_streams.h"
#include "libqeld/map/maneuvers/file.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace maneuvers {

class Iterator : public libcommon::base::Base<> {
 public:
  Iterator() = default;
  virtual ~Iterator();
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;

  // Opens "maneuvers/loi" and "maneuvers/data" of the file's map.
  ErrorType Construct(File* file);
  // Positions on the leaf's items; flags left from another leaf are
  // dropped.
  ErrorType Prepare(uint32_t leaf_id);
  ErrorType Begin() { return kErrNone; }
  ErrorType NextTainted(bool* tainted);
  ErrorType NextManeuverCount(uint32_t* first, uint32_t* second);
  // NextManeuverCount from a window of the look-ahead: false, with nothing
  // read, when the window does not hold the code or it is one the window
  // reads do not take (NextManeuverCount then reads it and reports).
  // Defined inline below: a graph build reads one for each record.
  inline bool NextManeuverCountFast(uint32_t* first, uint32_t* second);
  // Shifts the path's entries in (the caller starts from 0xFFFF).
  ErrorType NextManeuver(uint16_t* path);

 private:
  File* file_ = nullptr;
  LeafContentStreams streams_;
  io::BitIStreamAdapter* bits_ = nullptr;  // the streams' adapter
  io::BitCoder* fields_ = nullptr;
  uint32_t flagsLeft_ = 0;
  uint8_t taintByte_ = 0;
  Header::CountCoder::TableView countView_;
};

inline bool Iterator::NextManeuverCountFast(uint32_t* first, uint32_t* second) {
  if (bits_ == nullptr) return false;
  bits_->HoldAhead(8);
  io::BitIStreamInterface::BitWindow window = bits_->TakeWindow();
  Header::CountPair counts;
  if (!io::ReadSymbol(countView_, file_->GetHeader()->maneuverCountCoder, &window, &counts)) return false;
  bits_->PutWindow(window);
  *first = counts.first;
  *second = counts.second;
  return true;
}

}  // namespace maneuvers
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_MANEUVERS_ITERATOR_H_
