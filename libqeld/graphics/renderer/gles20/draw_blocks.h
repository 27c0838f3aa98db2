// The runs of a large geometry that the engine draws one by one, skipping
// those the camera cannot see (scene::DrawBlock). A content cell's geometry
// covers its whole cell and more; when the view shows a corner of it, the
// rest would still pass through the vertex stage every frame. The runs are
// made once, from the main-memory copy at upload, and each frame tests the
// boxes of groups of runs, then of the runs of a group that may show,
// against the clip volume. A run whose every corner lies outside one of the
// volume's planes holds only triangles that the GPU clips away whole, and
// a triangle with two equal corners covers no pixel, so its corners need
// not count: leaving such runs out changes no pixel. The test keeps a
// margin far above the float rounding of the GPU's own transform, and a
// strip's runs start on even triangles, so each triangle keeps its winding.
//
// GL thread only.
#ifndef LIBQELD_GRAPHICS_RENDERER_GLES20_DRAW_BLOCKS_H_
#define LIBQELD_GRAPHICS_RENDERER_GLES20_DRAW_BLOCKS_H_

#include <cstdint>

#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/math/matrix4d.h"

namespace libqeld {
namespace graphics {
namespace renderer {
namespace gles20 {

// Triangles of one run (even).
constexpr uint32_t kDrawBlockTriangles = 32;
// Runs of hidden blocks at most this long between two that may show are
// drawn with them, in one call.
constexpr uint32_t kDrawThroughBlocks = 4;

// Makes the runs of the geometry's triangles from its main-memory copy and
// hands them to the geometry. The elements are a list's indices or
// vertices (three a triangle), or a strip's triangles (a run of strip
// triangles first .. first + count - 1 draws vertices first .. first +
// count + 1). A geometry too small to gain, a fan, positions of four
// components, an index past the vertices or no memory: no runs (drawn
// whole).
void MakeDrawBlocks(scene::GeometryInstance<float>* geometry);

// Whether every point of `box` lies outside one plane of the clip volume
// of `mvp` (by the margin).
bool OutsideClipVolume(const math::Matrix4D& mvp, const math::Aabb3D<float>& box);

// Whether every point of `box` lies inside the clip volume of `mvp` by the
// margin: its triangles need no clipping.
bool InsideClipVolume(const math::Matrix4D& mvp, const math::Aabb3D<float>& box);

// Whether the block can show nothing under `mvp`.
inline bool Hidden(const math::Matrix4D& mvp, const scene::DrawBlock& block) {
  return block.empty || (!block.always && OutsideClipVolume(mvp, block.box));
}

// Calls `draw(first, count)` for each run of neighbouring blocks of the
// geometry that may show under `mvp` (with the short gaps between them), in
// order; for the whole geometry of `elements` elements when the blocks do
// not cover exactly that many.
template <class Draw>
void DrawVisibleRuns(const scene::GeometryInstance<float>& geometry, const math::Matrix4D& mvp, uint32_t elements,
                     Draw draw) {
  // Hidden elements between two runs that are drawn through (a strip's
  // triangles; a list's elements, three a triangle).
  const uint32_t gap = kDrawThroughBlocks * (geometry.GetDrawBlockCount() != 0
                                                 ? geometry.GetDrawBlocks()[0].count
                                                 : 0);
  const scene::DrawBlock* blocks = geometry.GetDrawBlocks();
  const uint32_t count = geometry.GetDrawBlockCount();
  if (blocks == nullptr || geometry.GetDrawBlockElements() != elements) {
    draw(0, elements);
    return;
  }
  const scene::DrawBlock* groups = blocks + count;
  // The run being gathered: elements run_first .. run_end - 1.
  bool in_run = false;
  bool run_inside = false;
  uint32_t run_first = 0;
  uint32_t run_end = 0;
  for (uint32_t i = 0; i < count;) {
    const bool group_hidden = i % scene::kDrawBlockGroup == 0 && Hidden(mvp, groups[i / scene::kDrawBlockGroup]);
    if (group_hidden || Hidden(mvp, blocks[i])) {
      i += group_hidden ? scene::kDrawBlockGroup : 1;
      continue;
    }
    const scene::DrawBlock& block = blocks[i];
    // Blocks wholly inside the view are drawn apart from those that reach
    // out of it: a driver clips a call's triangles only when one of them
    // needs it, and its clipping path costs far more per vertex.
    const bool inside = !block.always && InsideClipVolume(mvp, block.box);
    // A short gap of hidden blocks is drawn through (its triangles give no
    // pixel either, and one call costs more than their vertices), but not
    // into a run inside the view.
    if (in_run && (inside != run_inside || block.first - run_end > (run_inside ? 0 : gap))) {
      draw(run_first, run_end - run_first);
      in_run = false;
    }
    if (!in_run) run_first = block.first;
    in_run = true;
    run_inside = inside;
    run_end = block.first + block.count;
    ++i;
  }
  if (in_run) draw(run_first, run_end - run_first);
}

}  // namespace gles20
}  // namespace renderer
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_RENDERER_GLES20_DRAW_BLOCKS_H_
