// lines::Iterator<Resize>: decodes one line section of a prepared geometry
// leaf, one Line per Next. With Resize the line's storage is re-created for
// every line with exactly its point count; without, the caller's line has
// room for the layer's largest line (maxLinePointCount).
//
// Section k starts at the leaf header's lineOffsets[k] (bits from the leaf's
// first bit; -1: absent) and ends at the next offset that is not -1
// (linesEnd ends the last). Lines come in groups:
//   first line:   class (8 bits), MB group line count g, MB point count n,
//                 start x and y offsets from the box minimum (unsigned
//                 multi-bit, line point group), n - 1 signed deltas (x, y);
//   further line: MB n, signed start delta from the previous line's start,
//                 n - 1 signed deltas.
// Points are thinned by Begin's tolerance; a point within 1 unit of a side
// of the leaf box is kept whatever the step.
//
// Hostile leaves: offsets outside the "data" section, a section that ends
// before it starts and a point count of 0 or beyond the bits left give
// kErrBadStream; more points than the line has room for are reported
// ("AddPoint out-of-bounds!") and refused with kErrArrayIndexOutOfBounds.
//
// One layer and one thread at a time.
#ifndef LIBQELD_MAP_GEOMETRY_LINES_ITERATOR_H_
#define LIBQELD_MAP_GEOMETRY_LINES_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/map/geometry/iterator.h"
#include "libqeld/map/geometry/lines/line.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace lines {

template <bool Resize>
class Iterator : public geometry::Iterator {
 public:
  Iterator();
  ~Iterator() override = default;

  // The leaf header; no section is begun.
  ErrorType Prepare(const QuadTreeLeaf& leaf) override;
  using geometry::Iterator::Prepare;
  // Section 0, 1 or 2 (kErrArgument otherwise); kErrIteratorEnd (no error
  // line) when the leaf lacks it.
  ErrorType Begin(uint32_t section, uint32_t tolerance);
  // The next line; kErrIteratorEnd at the section's end.
  ErrorType Next(Line* line);

 private:
  uint32_t section_;
  uint64_t end_;
  uint32_t group_index_;
  uint32_t group_count_;
  int32_t start_x_;
  int32_t start_y_;
  uint32_t tolerance_;
};

}  // namespace lines
}  // namespace geometry
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GEOMETRY_LINES_ITERATOR_H_
