// ShieldLibFile: the road-shield library (product type 11). The product
// factory builds it for the "product_type" "shieldlib". Its entries
// "shieldlib.idx" and "shieldlib.data" are found by name (GetEntryOffset)
// and read through the file's header stream by a ShieldLibReader.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own.
#ifndef LIBQELD_RESOURCES_SHIELD_LIB_FILE_H_
#define LIBQELD_RESOURCES_SHIELD_LIB_FILE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace resources {

class ShieldLibFile : public map::BaseMapFile {
 public:
  explicit ShieldLibFile(const uint16_t& product_id);
  ~ShieldLibFile() override;

  // The absolute offset and size of the entry `name`; the archive lookup's
  // code (kErrNotFound for a missing entry), kErrNotConstructed before Open.
  ErrorType GetEntryOffset(const char* name, uint32_t* offset, uint32_t* size);
  // The file's shared stream (position 0 the file's first byte); null
  // before Open.
  io::IStreamInterface* GetStream() const;
};

}  // namespace resources
}  // namespace libqeld

#endif  // LIBQELD_RESOURCES_SHIELD_LIB_FILE_H_
