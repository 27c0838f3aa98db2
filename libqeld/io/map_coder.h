// MapCoder: the symbols of the Huffman codebooks whose symbols are small map
// records rather than plain integers. Stored forms (integers little-endian):
//   Edge::Type              - its four one-byte fields in declaration order;
//   Edge::ExtraType         - one 32-bit word: bit 0 e0, bit 1 e1, bit 2 e3,
//                             bit 3 e2 (the two are exchanged), bits 4-7
//                             e4-e7, bit 8 e8, bits 9-16 e9, higher bits 0;
//                             decoding leaves the record's other bits alone;
//   Pair<unsigned, unsigned> - two 32-bit words, first then second;
//   NavigationBaseContent   - five bytes: attribute1, laneCount,
//                             hasBaseLanes (any non-zero byte reads as 1),
//                             attribute2, attribute3;
//   BaseLane                - five bytes: laneValue (low byte, high byte),
//                             laneCode, laneFlags, direction; `active` is
//                             not stored and keeps its value.
// On decoding, each bit field takes the low bits of its byte that fit it.
// Failed reads and writes come back after an error line.
#ifndef LIBQELD_IO_MAP_CODER_H_
#define LIBQELD_IO_MAP_CODER_H_

#include "libqeld/base/error_type.h"
#include "libqeld/container/pair.h"
#include "libqeld/io/base_coder.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/navigation/navigation_records.h"

namespace libqeld {
namespace io {

class MapCoder : public BaseCoder {
 public:
  explicit MapCoder(OStreamInterface* output) : BaseCoder(output) {}
  explicit MapCoder(IStreamInterface* input) : BaseCoder(input) {}
  ~MapCoder() override = default;

  ErrorType Decode(map::geometry::edges::Edge::Type* symbol);
  ErrorType Decode(map::geometry::edges::Edge::ExtraType* symbol);
  ErrorType Decode(container::Pair<unsigned int, unsigned int>* symbol);
  ErrorType Decode(map::navigation::NavigationBaseContent* symbol);
  ErrorType Decode(map::navigation::BaseLane* symbol);

  ErrorType Encode(const map::geometry::edges::Edge::Type& symbol);
  ErrorType Encode(const map::geometry::edges::Edge::ExtraType& symbol);
  ErrorType Encode(const container::Pair<unsigned int, unsigned int>& symbol);
  ErrorType Encode(const map::navigation::NavigationBaseContent& symbol);
  ErrorType Encode(const map::navigation::BaseLane& symbol);

 private:
  ErrorType ReadBytes(uint8_t* bytes, uint32_t count);
  ErrorType WriteBytes(const uint8_t* bytes, uint32_t count);
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_MAP_CODER_H_
