// APTStruct and its holders: the decoded address points (house-number
// points) of an address-point product, as the standard iterator
// (apt::Iterator) and the generic reader (AptGenericPointReader) deliver
// them.
//
// An APTStruct carries only the fields of its type (1 to 13): "%d" (1),
// the text (2), "%d%s" (3), "%s%d" (4), "%d %s" (5), "%s %d" (6), "%d %d"
// (7), "%d/%s" (8), "%s/%d" (9), "%d/%d" (10), "%d-%s" (11), "%s-%d" (12),
// "%d-%d" (13). The other fields keep what the previous address point of
// the same group left there. `points` starts with the access point.
//
// Holders own their records (and APTForStreetNameId its StreetAPTEdgeId
// holders); whoever creates a holder deletes it. One thread at a time.
#ifndef LIBQELD_MAP_APT_APT_STRUCT_H_
#define LIBQELD_MAP_APT_APT_STRUCT_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/map/auto_release_pointer_list.h"
#include "libqeld/map/node_id.h"
#include "libqeld/map/units.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {

namespace apt {

// Address-point types and their fields.
constexpr uint32_t kFirstType = 1;
constexpr uint32_t kLastType = 13;
// Whether a type carries `integer1`, `integer2` and the text.
inline bool TypeHasFirstNumber(uint32_t type) { return type != 2 && type >= kFirstType && type <= kLastType; }
inline bool TypeHasSecondNumber(uint32_t type) { return type == 7 || type == 10 || type == 13; }
inline bool TypeHasText(uint32_t type) { return type >= 2 && type <= 12 && type != 7 && type != 10; }

struct APTStruct : public libcommon::base::Base<> {
  using PointList = container::List<units::Point2D>;

  APTStruct() = default;
  virtual ~APTStruct() = default;
  APTStruct(const APTStruct&) = delete;
  APTStruct& operator=(const APTStruct&) = delete;

  // The points list; kErrNoMemory.
  ErrorType Construct() { return points.Construct(); }
  // Every field into `target`, whose points are replaced by copies of these
  // (nothing when `target` is this record); kErrNoMemory.
  ErrorType Clone(APTStruct* target) const;

  uint32_t type = 0;
  uint32_t integer1 = 0;
  uint32_t integer2 = 0;
  libutils::VornString<> string;
  units::Point2D position = {0, 0};
  uint32_t side = 0;
  uint32_t index = 0;
  PointList points;
};

class APTHolder : public AutoReleasePointerList<APTStruct>, public libcommon::base::Base<> {
 public:
  using libcommon::base::Base<>::operator new;
  using libcommon::base::Base<>::operator delete;

  APTHolder() = default;
  ~APTHolder() override { ReleaseAll(); }

  virtual ErrorType Construct() { return AutoReleasePointerList<APTStruct>::Construct(); }
  virtual void ReleaseAll() { Clear(); }
  // A new copy of `record` at the end; kErrNoMemory, or the clone's code.
  ErrorType PushBack(const APTStruct& record);
  // PushBack of every record of `other`, in order; the first failure.
  ErrorType Append(const APTHolder& other);
  // The record at `index` in holder order, or null.
  const APTStruct* At(uint32_t index) const;
};

template <class Id>
class APTHolderId : public APTHolder {
 public:
  ~APTHolderId() override = default;
  // The id, then the records appended to `target` (nothing when `target`
  // is this holder).
  ErrorType Clone(APTHolderId* target) const {
    if (target == this) return kErrNone;
    target->id = id;
    return target->Append(*this);
  }

  Id id = 0;
};

// The address points of one street name id on one road edge.
class StreetAPTEdgeId : public APTHolderId<EdgeId> {};
// The generic address points of one feature.
class GenericAPTId : public APTHolderId<uint32_t> {};

// The address points of one street name id, one holder per road edge.
class APTForStreetNameId : public AutoReleasePointerList<StreetAPTEdgeId>, public libcommon::base::Base<> {
 public:
  using libcommon::base::Base<>::operator new;
  using libcommon::base::Base<>::operator delete;

  ~APTForStreetNameId() override { ReleaseAll(); }
  virtual ErrorType Construct() { return AutoReleasePointerList<StreetAPTEdgeId>::Construct(); }
  virtual void ReleaseAll() { Clear(); }
  // A new copy of `edge` at the end; kErrNoMemory.
  ErrorType PushBack(const StreetAPTEdgeId& edge);
};

}  // namespace apt
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_APT_APT_STRUCT_H_
