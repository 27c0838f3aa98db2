// TexturesFile: texture descriptions (product type 10). The product
// factory builds it for the "product_type" "texture_resources". For now it carries the
// shared product behaviour only (header, properties, version, the empty
// section table); its content readers join it later.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own.
#ifndef LIBQELD_RESOURCES_TEXTURES_FILE_H_
#define LIBQELD_RESOURCES_TEXTURES_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace resources {

class TexturesFile : public map::BaseMapFile {
 public:
  explicit TexturesFile(const uint16_t& product_id);
  ~TexturesFile() override;
};

}  // namespace resources
}  // namespace libqeld

#endif  // LIBQELD_RESOURCES_TEXTURES_FILE_H_
