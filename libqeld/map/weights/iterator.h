// Iterator: the weight records of one leaf, one per edge in the leaf's edge
// order: a base value and a factor (hundredths) from the header's tables,
// and the scaled value base x factor / 100 (32-bit arithmetic).
//
// A leaf id below the table's first id, or a "weights/loi" entry of
// 0xFFFFFFFF, is an empty leaf: Prepare succeeds and Next refuses with
// kErrIteratorEnd and the line "Iterating an empty leaf.". A symbol at or
// beyond its table's count is kErrBadStream.
//
// Owns its streams and adapter; one thread at a time.
#ifndef LIBQELD_MAP_WEIGHTS_ITERATOR_H_
#define LIBQELD_MAP_WEIGHTS_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_window_reads.h"
#include "libqeld/map/leaf_content_streams.h"
#include "libqeld/map/weights/file.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace weights {

class Iterator : public libcommon::base::Base<> {
 public:
  Iterator() = default;
  virtual ~Iterator() = default;
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;

  // Opens "weights/loi" and "weights/data" of the file's map. kErrArgument
  // without a file; the stream factory's code; kErrNoMemory.
  ErrorType Construct(File* file);
  ErrorType Prepare(uint32_t leaf_id);
  ErrorType Begin();
  ErrorType Next(uint32_t* scaled_value, uint32_t* base_value, uint32_t* factor);
  // Next from a window of the look-ahead, both codes at once: false, with
  // nothing read, when the window does not hold them, a code is one the
  // window reads do not take or Next would refuse a symbol (Next then reads
  // them and reports).
  // Defined inline below: a graph build reads one for each record.
  inline bool NextFast(uint32_t* scaled_value, uint32_t* base_value, uint32_t* factor);

  bool IsEmptyLeaf() const { return empty_; }

 private:
  File* file_ = nullptr;
  LeafContentStreams streams_;
  uint64_t leafStart_ = 0;
  bool empty_ = true;
  Header::Coder::TableView baseView_;
  Header::Coder::TableView factorView_;
};

inline bool Iterator::NextFast(uint32_t* scaled_value, uint32_t* base_value, uint32_t* factor) {
  if (empty_) return false;
  const Header* header = file_->GetHeader();
  io::BitIStreamAdapter* bits = streams_.Bits();
  bits->HoldAhead(8);
  io::BitIStreamInterface::BitWindow window = bits->TakeWindow();
  uint8_t base_symbol = 0;
  uint8_t factor_symbol = 0;
  if (!io::ReadSymbol(baseView_, header->baseValueCoder, &window, &base_symbol) ||
      base_symbol >= header->baseValueCount ||
      !io::ReadSymbol(factorView_, header->factorCoder, &window, &factor_symbol) ||
      factor_symbol >= header->factorCount) {
    return false;
  }
  bits->PutWindow(window);
  *base_value = header->baseValues[base_symbol];
  *factor = header->factors[factor_symbol];
  *scaled_value = (*base_value * *factor) / 100u;
  return true;
}

}  // namespace weights
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WEIGHTS_ITERATOR_H_
