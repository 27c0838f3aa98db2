// world::Header: the fixed header of the store map ("header") and of each
// world map layer ("complex/header", "simplex/header"): four little-endian
// int32 values, 16 bytes, nothing else.
//
//   value1, value2     kept for the file's users; nothing in the engine
//                      interprets them;
//   maxPolygonPoints   the most points of one polygon record in the map or
//                      layer: drawing code sizes its reused paths by it;
//   maxLinePoints      the same for line records.
//
// Filled once when its file opens and read-only afterwards; owned by the
// file or layer.
#ifndef LIBQELD_MAP_WORLD_HEADER_H_
#define LIBQELD_MAP_WORLD_HEADER_H_

#include <cstdint>

#include "libqeld/io/serializable_interface.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace world {

class Header : public io::SerializableInterface, public libcommon::base::Base<> {
 public:
  static constexpr uint32_t kSize = 16;

  Header() = default;
  ~Header() override = default;

  // The four values in order, little-endian; the first failing write's code.
  ErrorType Serialize(io::OStreamInterface* out) override;
  // The four values in order, 4 raw bytes each; the first failing read's
  // code (a short read is kErrEndOfStream).
  ErrorType Deserialize(io::IStreamInterface* in) override;

  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t maxPolygonPoints = 0;
  int32_t maxLinePoints = 0;
};

}  // namespace world
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_HEADER_H_
