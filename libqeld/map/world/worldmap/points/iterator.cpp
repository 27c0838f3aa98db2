/*
 * Decodes the named points of a leaf, one per call of Next, and has the names reader fill in each
 * name. Begin moves to pointsStart_ and zeroes the running level, class and counters; Next calls
 * NextGroup whenever the current group is used up, then reads one record. Level and class are sums
 * carried from group to group, so the block can only be read in order from Begin. The names reader
 * has streams of its own, so a name lookup does not move this one.
 */
#include "libqeld/map/world/worldmap/points/iterator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/world/path_decoding.h"
#include "libqeld/map/world/worldmap/names_reader.h"
#include "libqeld/map/world_map_layer.h"

namespace libqeld {
namespace map {
namespace world {
namespace worldmap {
namespace points {

ErrorType Iterator::Construct(WorldMapLayer* layer, NamesReader* names) {
  ErrorType error_ck = worldmap::Iterator::Construct(layer);
  if (error_ck == kErrNone && names == nullptr) error_ck = kErrArgument;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  namesReader_ = names;
  return kErrNone;
}

ErrorType Iterator::Begin(uint8_t level_mask, bool abbreviated) {
  ErrorType error_ck = StartAt(pointsStart_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  inGroup_ = 0;
  groupCount_ = 0;
  level_ = 0;
  pointClass_ = 0;
  levelMask_ = level_mask;
  abbreviated_ = abbreviated;
  return kErrNone;
}

// Reads group headers until a group to decode; `ended` when the block holds
// no more wanted point.
ErrorType Iterator::NextGroup(bool* ended) {
  *ended = false;
  ErrorType error_ck = kErrNone;
  for (;;) {
    if (AtOrPast(pointsEnd_, &error_ck)) {
      *ended = true;
      return kErrNone;
    }
    uint32_t delta = 0;
    if (error_ck == kErrNone) error_ck = Value(kPointLevel, &delta);
    if (error_ck != kErrNone) break;
    // A delta of 0 opens another class on the same level. Level delta 1 with class delta 2, then
    // level delta 0 with class delta 3, give level 1 with the classes 2 and 5.
    if (delta != 0) {
      uint32_t length = 0;
      Selection selection = kEnd;
      level_ += delta;
      pointClass_ = 0;
      error_ck = ReadU32(&length);
      if (error_ck == kErrNone) error_ck = SelectGroup(level_, levelMask_, length, &selection);
      if (error_ck != kErrNone) break;
      if (selection == kEnd) {
        *ended = true;
        return kErrNone;
      }
      if (selection == kSkipped) continue;
    }
    uint32_t class_delta = 0;
    error_ck = Value(kPointClass, &class_delta);
    if (error_ck == kErrNone) error_ck = Value(kPointCount, &groupCount_);
    if (error_ck != kErrNone) break;
    // The cast keeps the sum to 8 bits: class 250 and delta 10 give 4.
    pointClass_ = static_cast<uint8_t>(pointClass_ + class_delta);
    // Stored as count - 1 (all bits set wraps to 0: nothing).
    ++groupCount_;
    inGroup_ = 0;
    return kErrNone;
  }
  QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType Iterator::Next(WorldNamedPoint* out) {
  if (CheckStream() != kErrNone) return kErrNotConstructed;
  // Goes round again only for a point of an unwanted level. With mask 5 (levels 0 and 2), a point
  // of level 1 is passed over because level 2 may still come, while one of level 3 ends the
  // iteration, since 5 is below 8.
  for (;;) {
    ErrorType error_ck = kErrNone;
    if (AtOrPast(pointsEnd_, &error_ck)) return kErrIteratorEnd;
    while (error_ck == kErrNone && inGroup_ >= groupCount_) {
      bool ended = false;
      error_ck = NextGroup(&ended);
      if (error_ck == kErrNone && ended) return kErrIteratorEnd;
    }
    uint32_t name_id = 0;
    int64_t x = 0;
    int64_t y = 0;
    if (error_ck == kErrNone) error_ck = Value(kPointName, &name_id);
    if (error_ck == kErrNone) error_ck = ReadPoint(kPointX, kPointY, &x, &y);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // Counted before the name lookup, so after kErrNotFound the next call goes on with the next
    // point.
    ++inGroup_;
    // The fields are filled before the level is tested, so `out` may have changed even when the
    // call ends with kErrIteratorEnd; only the return code tells whether it holds a wanted point.
    out->level = static_cast<int32_t>(level_);
    out->pointClass = pointClass_;
    out->layerId = layer_->GetLayerId();
    out->nameId = name_id;
    out->x = WrapAdd(leafBox_.minX, x);
    out->y = WrapAdd(leafBox_.minY, y);
    if (level_ < 8 && ((levelMask_ >> level_) & 1u) != 0) {
      if (namesReader_ == nullptr) return kErrNone;
      error_ck = abbreviated_ ? namesReader_->GetAbreviationName(name_id, &out->name)
                              : namesReader_->GetPrimaryName(name_id, &out->name);
      // A point without a name is an ordinary case: the code is returned but not logged.
      if (error_ck != kErrNone && error_ck != kErrNotFound) QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // An unwanted level in a group without a length: no later point can be
    // wanted once the mask lies below its level.
    if (level_ >= 8 || levelMask_ < (1u << level_)) return kErrIteratorEnd;
  }
}

}  // namespace points
}  // namespace worldmap
}  // namespace world
}  // namespace map
}  // namespace libqeld
