// Header: the "header" section of a speed camera product: two values kept
// for the format's sake (nothing reads them), the bit widths of the camera
// position differences and the codebooks of camera kind, speed and heading.
//
// Layout: headerValueA, headerValueB (multi-byte), the position group
// descriptor, then the three codebooks (1-byte, 2-byte, 2-byte symbols).
//
// Owned by its File; read once when the file opens, read-only afterwards
// and shared by every iterator on any thread.
#ifndef LIBQELD_MAP_SPEEDCAMERAS_HEADER_H_
#define LIBQELD_MAP_SPEEDCAMERAS_HEADER_H_

#include <cstdint>

#include "libqeld/compression/huffman_coder.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/io/serializable_interface.h"
#include "libqeld/io/standard_coder.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace speedcameras {

class Header : public io::SerializableInterface, public libcommon::base::Base<> {
 public:
  using KindCodebook = compression::HuffmanCoder<uint8_t, io::StandardCoder>;
  using ValueCodebook = compression::HuffmanCoder<uint16_t, io::StandardCoder>;

  Header() = default;
  ~Header() override = default;

  // Writes the fields in stored order; the codebooks are saved from their
  // histograms and code tables (a writer fills them first).
  ErrorType Serialize(io::OStreamInterface* out) override;
  ErrorType Deserialize(io::IStreamInterface* in) override;

  uint32_t headerValueA = 0;
  uint32_t headerValueB = 0;
  io::MultiBitGroup positionGroup;
  KindCodebook kindCodebook;
  ValueCodebook speedCodebook;
  ValueCodebook headingCodebook;
};

}  // namespace speedcameras
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_SPEEDCAMERAS_HEADER_H_
