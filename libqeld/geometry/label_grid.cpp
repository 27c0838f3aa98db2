#include "libqeld/geometry/label_grid.h"

#include <cmath>

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace geometry {

LabelGrid::~LabelGrid() {
  if (mutex_ != nullptr) OsalMutexDestroy(mutex_);
}

ErrorType LabelGrid::Construct() {
  if (mutex_ == nullptr) {
    mutex_ = OsalMutexCreate();
    if (mutex_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
  }
  ErrorType error_ck = boxes_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

namespace {

// Numbers up to this size keep every sum of two and every sum of three
// finite in float.
constexpr float kPlainLimit = 1e30f;

bool IsPlain(float value) { return std::fabs(value) <= kPlainLimit; }

}  // namespace

bool LabelGrid::IsPlainAligned(const math::Obb2D<float>& box) {
  return box.axisAX == 1 && box.axisAY == 0 && box.axisBX == 0 && box.axisBY == 1 && IsPlain(box.centerX) &&
         IsPlain(box.centerY) && IsPlain(box.halfA) && IsPlain(box.halfB);
}

ErrorType LabelGrid::Add(const math::Obb2D<float>& box) {
  ErrorType error_ck = boxes_.PushBack(box);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  if (!IsPlainAligned(box)) {
    ++other_count_;
  } else if (other_count_ == 0) {
    aligned_.push_back({box.centerX, box.centerY, box.halfA, box.halfB});
  }
  return kErrNone;
}

bool LabelGrid::Overlaps(const math::Obb2D<float>& box, float margin) const {
  if (boxes_.Zero() == nullptr) return false;
  if (other_count_ == 0 && IsPlainAligned(box) && IsPlain(margin)) {
    // Both boxes' axes are the unit axes, so the four axes of the full test
    // are two, each product there is exact (x * 1 = x, finite x * 0 = 0)
    // and its sums reduce to the ones below; nothing overflows.
    for (const AlignedBox& placed : aligned_) {
      if (!(std::fabs(box.centerX - placed.center_x) > placed.half_a + box.halfA + margin) &&
          !(std::fabs(box.centerY - placed.center_y) > placed.half_b + box.halfB + margin)) {
        return true;
      }
    }
    return false;
  }
  for (const math::Obb2D<float>& placed : boxes_) {
    if (placed.Intersects(box, margin)) return true;
  }
  return false;
}

void LabelGrid::Clear() {
  if (boxes_.Zero() != nullptr) boxes_.Clear();
  aligned_.clear();
  other_count_ = 0;
}

ErrorType LabelGrid::CopyTo(LabelGrid* target) const {
  if (boxes_.Zero() == nullptr) return kErrNone;
  for (const math::Obb2D<float>& placed : boxes_) {
    ErrorType error_ck = target->Add(placed);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

}  // namespace geometry
}  // namespace libqeld
