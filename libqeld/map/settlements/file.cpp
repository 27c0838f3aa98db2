/*
 * Loads the header and index of the settlements and copies single settlements. Construct must
 * succeed before the file is queried: it decodes the header, creates the lock for the kept
 * positions, then opens the index, whose nodes each decode their class mask through DecodeMask.
 * Each step runs only if the one before it succeeded, and the first error is returned.
 */
#include "libqeld/map/settlements/file.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/map_file.h"

namespace libqeld {
namespace map {
namespace settlements {

ErrorType Header::Deserialize(io::IStreamInterface* in) {
  io::StandardCoder standard(in);
  io::MultiBitGroupCoder groups(in);
  ErrorType error_ck = standard.Decode(&reserved);
  io::MultiBitGroup* all[] = {&classCountGroups, &positionGroups,  &baseIdGroups,
                              &idSelectorGroups, &areaCountGroups, &areaIdGroups};
  // The array order is the stream order and must match the one in Serialize. After a failure the
  // remaining groups keep their old values.
  for (io::MultiBitGroup* group : all) {
    if (error_ck == kErrNone) error_ck = groups.Decode(group);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Header::Serialize(io::OStreamInterface* out) {
  io::StandardCoder standard(out);
  io::MultiBitGroupCoder groups(out);
  ErrorType error_ck = standard.Encode(reserved);
  const io::MultiBitGroup* all[] = {&classCountGroups, &positionGroups,  &baseIdGroups,
                                    &idSelectorGroups, &areaCountGroups, &areaIdGroups};
  for (const io::MultiBitGroup* group : all) {
    if (error_ck == kErrNone) error_ck = groups.Encode(*group);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType QuadtreeNode::DecodeMask(io::IStreamInterface* in) {
  ErrorType error_ck = io::StandardCoder(in).Decode(&classMask);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Settlement::DeepCopy(const Settlement& other) {
  // Zero() being null marks a list that still needs Construct; a list already in use is only
  // cleared.
  ErrorType error_ck = areas.Zero() == nullptr ? areas.Construct() : kErrNone;
  if (error_ck == kErrNone) {
    areas.Clear();
    error_ck = areas.Append(other.areas);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  id = other.id;
  displayClass = other.displayClass;
  x = other.x;
  y = other.y;
  name = other.name;
  mapId = other.mapId;
  return kErrNone;
}

File::~File() {
  delete reader_;
  delete header_;
}

ErrorType File::Construct(io::IStreamInterface* header_stream) {
  // header_ stays set when a later step fails, so a failed Construct cannot be repeated on the
  // same object; the destructor frees what was made.
  if (header_ != nullptr || reader_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  header_ = new Header();
  ErrorType error_ck = header_ == nullptr ? kErrNoMemory : header_->Deserialize(header_stream);
  if (error_ck == kErrNone) error_ck = positionsLock_.Create();
  if (error_ck == kErrNone) {
    reader_ = new QuadtreeReader();
    // The index is opened through mapFile_, while the header came from the caller's stream, which
    // is not kept.
    error_ck = reader_ == nullptr ? kErrNoMemory : reader_->Construct(mapFile_, kIdxSection);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace settlements
}  // namespace map
}  // namespace libqeld
