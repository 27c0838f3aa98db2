#include "libqeld/geometry/label_grid.h"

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

ErrorType LabelGrid::Add(const math::Obb2D<float>& box) {
  ErrorType error_ck = boxes_.PushBack(box);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

bool LabelGrid::Overlaps(const math::Obb2D<float>& box, float margin) const {
  if (boxes_.Zero() == nullptr) return false;
  for (const math::Obb2D<float>& placed : boxes_) {
    if (placed.Intersects(box, margin)) return true;
  }
  return false;
}

void LabelGrid::Clear() {
  if (boxes_.Zero() != nullptr) boxes_.Clear();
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
