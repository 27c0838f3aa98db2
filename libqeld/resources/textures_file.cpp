/*
 * Locates named entries in the textures archive and reads raw bytes from it. The lookups all end
 * in GetTextureOffsetAndLength, which decodes the archive header and returns an absolute offset;
 * ReadBytes takes such an offset. Both work on the one header stream and move its position, so a
 * caller must not rely on where an earlier call left it.
 */
#include "libqeld/resources/textures_file.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/data_cache_istream.h"

namespace libqeld {
namespace resources {

TexturesFile::TexturesFile(const uint16_t& product_id) : map::BaseMapFile(product_id) {}

TexturesFile::~TexturesFile() = default;

ErrorType TexturesFile::LoadSectionOffsets() {
  ErrorType error_ck = map::BaseMapFile::LoadSectionOffsets();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The reader is dropped on return. Decoding here makes an unreadable header fail the load rather
  // than the first lookup.
  epa::EpaReader reader(GetHeaderStream());
  error_ck = ConstructHeaderReader(&reader);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType TexturesFile::GetTextureOffsetAndLength(const char* name, uint32_t* offset, uint32_t* length) {
  epa::EpaReader reader(GetHeaderStream());
  ErrorType error_ck = ConstructHeaderReader(&reader);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  epa::EpaFileEntry entry;
  error_ck = reader.GetFileEntry(name, &entry);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *offset = entry.offset;
  *length = entry.size;
  return kErrNone;
}

ErrorType TexturesFile::GetTextureOffset(const char* name, uint32_t* offset) {
  // The length is needed only to satisfy the shared lookup and is discarded.
  uint32_t length = 0;
  return GetTextureOffsetAndLength(name, offset, &length);
}

ErrorType TexturesFile::GetTextureResourcesSpecDefaultsOffset(uint32_t* offset, uint32_t* length) {
  return GetTextureOffsetAndLength(kDefaultsEntry, offset, length);
}

ErrorType TexturesFile::ReadBytes(uint32_t offset, uint32_t length, uint8_t* out) {
  io::DataCacheIStream* stream = GetHeaderStream();
  if (stream == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  ErrorType error_ck = stream->Seek(offset);
  uint32_t read = 0;
  if (error_ck == kErrNone) error_ck = stream->ReadBytes(out, length, &read);
  // Fewer bytes than asked for count as a failure, though `out` may then be partly filled.
  if (error_ck == kErrNone && read != length) error_ck = kErrInvalidSize;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace resources
}  // namespace libqeld
