/*
 * Looks up entries of the product's archive by name, with a header reader built anew for each
 * call. The offsets are absolute, so they can be used directly with the stream from GetStream.
 */
#include "libqeld/resources/shield_lib_file.h"

#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/data_cache_istream.h"

namespace libqeld {
namespace resources {

ShieldLibFile::ShieldLibFile(const uint16_t& product_id) : map::BaseMapFile(product_id) {}

ShieldLibFile::~ShieldLibFile() = default;

ErrorType ShieldLibFile::GetEntryOffset(const char* name, uint32_t* offset, uint32_t* size) {
  if (GetHeaderStream() == nullptr) return kErrNotConstructed;
  epa::EpaReader reader(GetHeaderStream());
  ErrorType error_ck = ConstructHeaderReader(&reader);
  epa::EpaFileEntry entry;
  if (error_ck == kErrNone) error_ck = reader.GetFileEntry(name, &entry);
  // The outputs are untouched on an error; both are written only after the lookup succeeds.
  if (error_ck != kErrNone) return error_ck;
  *offset = entry.offset;
  *size = entry.size;
  return kErrNone;
}

io::IStreamInterface* ShieldLibFile::GetStream() const { return GetHeaderStream(); }

}  // namespace resources
}  // namespace libqeld
