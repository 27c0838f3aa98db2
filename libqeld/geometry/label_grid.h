// LabelGrid: the oriented boxes of the labels and icons already placed on
// the screen, in order of placement; every new label is tested against them
// so that labels do not overlap. Each graphics layer keeps two: its own
// placed boxes and a working grid filled from the layers that share its
// overlap mask.
//
// Most boxes are axis-aligned (screen labels and icons): while every placed
// box and the tested one are, with finite numbers of moderate size, the
// separating-axis test comes down to two comparisons per box, which
// Overlaps makes over a contiguous copy of the boxes; with the same result,
// bit for bit, as the full test, which any other box falls back to.
//
// The grid takes no lock in its own operations; it owns a mutex for the
// code that shares it (GetMutex), and one thread at a time uses it.
#ifndef LIBQELD_GEOMETRY_LABEL_GRID_H_
#define LIBQELD_GEOMETRY_LABEL_GRID_H_

#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/math/obb2d.h"
#include "osal/osal_thread.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace geometry {

class LabelGrid : public libcommon::base::Base<> {
 public:
  LabelGrid() = default;
  ~LabelGrid();
  LabelGrid(const LabelGrid&) = delete;
  LabelGrid& operator=(const LabelGrid&) = delete;

  // Creates the mutex and the box list; kErrNoMemory.
  ErrorType Construct();
  // Appends a copy of `box`; kErrNoMemory when no node can be had.
  ErrorType Add(const math::Obb2D<float>& box);
  // True when some placed box intersects `box` with `margin`.
  bool Overlaps(const math::Obb2D<float>& box, float margin) const;
  void Clear();
  // Appends copies of every box, in order, to `target`; the first failure
  // is returned.
  ErrorType CopyTo(LabelGrid* target) const;

  uint32_t GetCount() const { return boxes_.Count(); }
  OsalMutex* GetMutex() const { return mutex_; }

 private:
  // An axis-aligned box: axes exactly (1, 0) and (0, 1).
  struct AlignedBox {
    float center_x;
    float center_y;
    float half_a;
    float half_b;
  };
  // True for an axis-aligned box whose numbers keep every sum and
  // difference of the test finite and exact in its shortcuts.
  static bool IsPlainAligned(const math::Obb2D<float>& box);

  container::List<math::Obb2D<float>> boxes_;
  // The boxes again while all of them are plain aligned ones.
  std::vector<AlignedBox> aligned_;
  uint32_t other_count_ = 0;
  OsalMutex* mutex_ = nullptr;
};

}  // namespace geometry
}  // namespace libqeld

#endif  // LIBQELD_GEOMETRY_LABEL_GRID_H_
