// FileHeader: the head of a road map's navigation content: the leaf id of
// the first entry of the per-leaf offset table, four codebooks (presence
// flag bytes, per-edge base content, lane descriptions, lane connection
// shapes) and two group layouts (connection counts, lane numbers).
//
// Layout: firstLeafId (uint32), then the codebooks in the order flags,
// content, base lanes, lane connections, then the two group descriptors.
// Note that the fields are declared content first but stored flags first.
//
// A header read from a stream keeps the bytes of its four codebooks and
// Serialize writes them back unchanged; a header a writer filled saves its
// codebooks from their histograms and code tables.
//
// Read once when the road map opens; read-only afterwards and shared by
// every navigation reader on any thread.
#ifndef LIBQELD_MAP_NAVIGATION_FILE_HEADER_H_
#define LIBQELD_MAP_NAVIGATION_FILE_HEADER_H_

#include <cstdint>

#include "libqeld/compression/huffman_coder.h"
#include "libqeld/io/byte_buffer.h"
#include "libqeld/io/map_coder.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/io/serializable_interface.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/navigation/navigation_records.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace navigation {

class FileHeader : public io::SerializableInterface, public libcommon::base::Base<> {
 public:
  using ContentCodebook = compression::HuffmanCoder<NavigationBaseContent, io::MapCoder>;
  using FlagCodebook = compression::HuffmanCoder<uint8_t, io::StandardCoder>;
  using BaseLaneCodebook = compression::HuffmanCoder<BaseLane, io::MapCoder>;
  using LaneConnectionCodebook = compression::HuffmanCoder<uint32_t, io::StandardCoder>;

  // Writes the stored layout.
  ErrorType Serialize(io::OStreamInterface* out) override;
  ErrorType Deserialize(io::IStreamInterface* in) override;

  uint32_t firstLeafId = 0;
  ContentCodebook contentCodebook;
  FlagCodebook flagCodebook;
  BaseLaneCodebook baseLaneCodebook;
  LaneConnectionCodebook laneConnectionCodebook;
  io::MultiBitGroup connectionCountGroup;
  io::MultiBitGroup laneNumberGroup;

 private:
  // The stored codebooks as read, in stored order (flags, content, base
  // lanes, lane connections); empty for a header filled by a writer.
  io::ByteBuffer keptCodebooks_[4];
};

}  // namespace navigation
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_NAVIGATION_FILE_HEADER_H_
