/*
 * Reads and writes the navigation header in one forward pass over a stream: the first leaf id,
 * four codebooks, then two group layouts. Both methods must take the parts in the same order,
 * because a part is found by where the one before it ended.
 */
#include "libqeld/map/navigation/file_header.h"

#include "libqeld/compression/kept_codebook.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/multi_bit_group_coder.h"

namespace libqeld {
namespace map {
namespace navigation {


ErrorType FileHeader::Deserialize(io::IStreamInterface* in) {
  io::StandardCoder words(in);
  io::MultiBitGroupCoder groups(in);
  ErrorType error_ck = words.Decode(&firstLeafId);
  // The index into keptCodebooks_ is the stored position, not the place of the field in the class,
  // and Serialize must use the same pairs.
  if (error_ck == kErrNone) error_ck = compression::LoadKeptCodebook(&flagCodebook, in, &keptCodebooks_[0]);
  if (error_ck == kErrNone) error_ck = compression::LoadKeptCodebook(&contentCodebook, in, &keptCodebooks_[1]);
  if (error_ck == kErrNone) error_ck = compression::LoadKeptCodebook(&baseLaneCodebook, in, &keptCodebooks_[2]);
  if (error_ck == kErrNone) {
    error_ck = compression::LoadKeptCodebook(&laneConnectionCodebook, in, &keptCodebooks_[3]);
  }
  if (error_ck == kErrNone) error_ck = groups.Decode(&connectionCountGroup);
  if (error_ck == kErrNone) error_ck = groups.Decode(&laneNumberGroup);
  // A failed step skips those after it, so the parts read before it are already in their fields
  // while the later ones are untouched.
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType FileHeader::Serialize(io::OStreamInterface* out) {
  io::StandardCoder words(out);
  io::MultiBitGroupCoder groups(out);
  ErrorType error_ck = words.Encode(firstLeafId);
  if (error_ck == kErrNone) error_ck = compression::SaveKeptCodebook(&flagCodebook, keptCodebooks_[0], out);
  if (error_ck == kErrNone) error_ck = compression::SaveKeptCodebook(&contentCodebook, keptCodebooks_[1], out);
  if (error_ck == kErrNone) error_ck = compression::SaveKeptCodebook(&baseLaneCodebook, keptCodebooks_[2], out);
  if (error_ck == kErrNone) {
    error_ck = compression::SaveKeptCodebook(&laneConnectionCodebook, keptCodebooks_[3], out);
  }
  if (error_ck == kErrNone) error_ck = groups.Encode(connectionCountGroup);
  if (error_ck == kErrNone) error_ck = groups.Encode(laneNumberGroup);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace navigation
}  // namespace map
}  // namespace libqeld
