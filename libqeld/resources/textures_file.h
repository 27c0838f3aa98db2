// TexturesFile: the textures resource product (product type 10,
// "texture_resources"): an archive of named PVR version 3 images and the
// default texture descriptions in the entry "qeld_defaults.txt". The texture
// manager holds it while it is registered and asks it where an image or the
// defaults lie; every lookup decodes the archive header afresh from the
// file's start, nothing is cached between calls.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own; the file's stream has one position, so
// callers serialise their calls (the texture manager under its mutex).
#ifndef LIBQELD_RESOURCES_TEXTURES_FILE_H_
#define LIBQELD_RESOURCES_TEXTURES_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace resources {

class TexturesFile : public map::BaseMapFile {
 public:
  static constexpr const char* kDefaultsEntry = "qeld_defaults.txt";

  explicit TexturesFile(const uint16_t& product_id);
  ~TexturesFile() override;

  // The base step, then the archive header must decode.
  ErrorType LoadSectionOffsets() override;

  // Absolute offset (and length) of the entry `name`; kErrNotFound for a
  // name the archive does not hold; seek and header errors unchanged.
  ErrorType GetTextureOffset(const char* name, uint32_t* offset);
  ErrorType GetTextureOffsetAndLength(const char* name, uint32_t* offset, uint32_t* length);
  ErrorType GetTextureResourcesSpecDefaultsOffset(uint32_t* offset, uint32_t* length);
  // Reads `length` bytes at the absolute `offset` into `out`.
  ErrorType ReadBytes(uint32_t offset, uint32_t length, uint8_t* out);
  // The stream's own form stays visible beside it.
  using BaseMapFile::ReadBytes;
};

}  // namespace resources
}  // namespace libqeld

#endif  // LIBQELD_RESOURCES_TEXTURES_FILE_H_
