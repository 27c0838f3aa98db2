/*
 * Reads and writes the header as a leaf id followed by three codebooks. Both directions use the
 * same order, and the index into keptCodebooks_ pairs each coder with the bytes kept for it, so a
 * change to one method needs the same change in the other.
 */
#include "libqeld/map/maneuvers/file.h"

#include "libqeld/compression/kept_codebook.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {
namespace maneuvers {

ErrorType Header::Deserialize(io::IStreamInterface* in) {
  io::StandardCoder words(in);
  // The first failing step ends the reading, and the members filled before it keep their new
  // values.
  ErrorType error_ck = words.Decode(&firstLeafId);
  if (error_ck == kErrNone) {
    error_ck = compression::LoadKeptCodebook(&maneuverCountCoder, in, &keptCodebooks_[0]);
  }
  if (error_ck == kErrNone) error_ck = compression::LoadKeptCodebook(&pathLengthCoder, in, &keptCodebooks_[1]);
  if (error_ck == kErrNone) error_ck = compression::LoadKeptCodebook(&taintCoder, in, &keptCodebooks_[2]);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Header::Serialize(io::OStreamInterface* out) {
  io::StandardCoder words(out);
  ErrorType error_ck = words.Encode(firstLeafId);
  if (error_ck == kErrNone) {
    error_ck = compression::SaveKeptCodebook(&maneuverCountCoder, keptCodebooks_[0], out);
  }
  if (error_ck == kErrNone) error_ck = compression::SaveKeptCodebook(&pathLengthCoder, keptCodebooks_[1], out);
  if (error_ck == kErrNone) error_ck = compression::SaveKeptCodebook(&taintCoder, keptCodebooks_[2], out);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace maneuvers
}  // namespace map
}  // namespace libqeld
