/*
 * Generates dome meshes and keeps them scaled to the camera. The three factories differ only in
 * the kind and colours they hand to Build, which checks the sizes, fills the vertex buffer slice
 * by slice and then joins neighbouring slices with triangles. The vertex order fixes the index
 * arithmetic, so the two loops must change together. A finished dome is handed out only after
 * every vertex and index has been accepted. Each Update then takes the parent's matrix and scales
 * it by the camera's height.
 */
#include "libqeld/graphics/scene/skydome_node.h"

#include <cmath>

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/math/vector3d.h"

namespace libqeld {
namespace graphics {
namespace scene {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Stacks count from the zenith, so the band lies at stacks 14 to 16 and those below it return to
// the top colour. A dome with fewer than 14 stacks shows no band.
Color SkyColour(uint32_t stack, const Color& top, const Color& band) {
  if (stack == SkydomeNode::kBandStack + 1 || stack == SkydomeNode::kBandStack + 2) return band;
  if (stack != SkydomeNode::kBandStack) return top;
  // Channels mixed in 0..1, scaled back and truncated; the alpha of the top.
  auto mix = [](uint8_t a, uint8_t b) {
    const float fa = a / 255.0f;
    const float fb = b / 255.0f;
    // A channel going from 0 to 255 gives 0.35 x 255 = 89.25, stored as 89.
    return static_cast<uint8_t>((fa + (fb - fa) * SkydomeNode::kBandMix) * 255.0f);
  };
  return Color{mix(top.red, band.red), mix(top.green, band.green), mix(top.blue, band.blue), top.alpha};
}

Color CloudColour(uint32_t stack, uint32_t stacks) {
  // Opaque down to the band stack; a dome of no more stacks stays opaque.
  float alpha = 1.0f;
  // A stack above 14 implies more than 14 stacks in total, so the divisor is positive. With 20
  // stacks, stack 17 gives 1 - 3/6 = 0.5, stored as 127, and stack 20 gives 0.
  if (stack > SkydomeNode::kBandStack) {
    alpha = 1.0f - static_cast<float>(stack - SkydomeNode::kBandStack) /
                       static_cast<float>(stacks - SkydomeNode::kBandStack);
  }
  return Color{255, 255, 255, static_cast<uint8_t>(alpha * 255.0f)};
}

}  // namespace

void SkydomeNode::UpdateTransformation(CameraSceneNode* camera, SceneNode* parent) {
  // With a parent, this replaces last frame's scaled matrix, so the scale below is applied to a
  // fresh one and does not build up. Without a camera the parent's matrix is used unscaled.
  SceneNode::UpdateTransformation(camera, parent);
  if (camera == nullptr) return;
  const float z = static_cast<float>(camera->GetContext().z);
  math::Matrix4D scaling;
  scaling.Scaling(math::Vector3D<float>(z, z, z));
  SetTransformation(GetTransformation() * scaling);
}

ErrorType SkydomeNode::Create(SkydomeNode** node, uint32_t vertex_type, float radius, const Color& top,
                              const Color& band, uint32_t slices, uint32_t stacks, float arc) {
  return Build(node, kSky, vertex_type, radius, top, band, slices, stacks, arc);
}

ErrorType SkydomeNode::CreateForClouds(SkydomeNode** node, uint32_t vertex_type, float radius, uint32_t slices,
                                       uint32_t stacks, float arc) {
  return Build(node, kClouds, vertex_type, radius, Color{}, Color{}, slices, stacks, arc);
}

ErrorType SkydomeNode::CreateForStarfield(SkydomeNode** node, uint32_t vertex_type, float radius, uint32_t slices,
                                          uint32_t stacks, float arc) {
  return Build(node, kStarfield, vertex_type, radius, Color{}, Color{}, slices, stacks, arc);
}

ErrorType SkydomeNode::Build(SkydomeNode** node, Kind kind, uint32_t vertex_type, float radius, const Color& top,
                             const Color& band, uint32_t slices, uint32_t stacks, float arc) {
  *node = nullptr;
  ErrorType status = kErrNone;
  // Both counts are divisors below, and the index formula needs at least one stack.
  if (slices == 0 || stacks == 0) {
    status = kErrArgument;
    QELD_ERROR_LINE(status);
    return status;
  }
  // One extra slice repeats the first meridian so that the texture can run on to u = 1, and one
  // extra stack closes the last ring. 24 slices and 20 stacks give 25 x 21 = 525 vertices.
  const uint64_t vertex_count = (uint64_t{slices} + 1) * (uint64_t{stacks} + 1);
  if (vertex_count > kMaxVertices) {
    status = kErrOverflow;
    QELD_ERROR_LINE(status);
    return status;
  }
  // Each slice has one triangle at the zenith and two in every further stack, so 2T - 1 triangles
  // or 6T - 3 indices. For 24 slices and 20 stacks that is 24 x 117 = 2808.
  const uint64_t index_count = uint64_t{slices} * (6 * uint64_t{stacks} - 3);
  SkydomeNode* dome = new SkydomeNode();
  GeometryInstance<float>* geometry = new GeometryInstance<float>();
  if (dome == nullptr || geometry == nullptr) {
    delete dome;
    if (geometry != nullptr) geometry->Release();
    status = kErrNoMemory;
    QELD_ERROR_LINE(status);
    return status;
  }
  // From here on the failure path deletes only the dome and makes no separate Release on the
  // geometry.
  dome->SetGeometryInstance(geometry);
  status = geometry->Construct(kGeometryTypeIndexedTriangles, vertex_type, static_cast<uint32_t>(vertex_count),
                               static_cast<uint32_t>(index_count));
  const float height = kind == kSky ? radius / 2 : radius;
  // With arc 1 the last stack lies on the horizon plane; a larger arc carries the dome below it.
  // 20 stacks then give steps of 4.5 degrees.
  const double step = (kPi / 2 * arc) / stacks;
  for (uint32_t j = 0; j <= slices && status == kErrNone; ++j) {
    const double phi = j * 2 * kPi / slices;
    for (uint32_t i = 0; i <= stacks && status == kErrNone; ++i) {
      // Stack 0 is the zenith, where rho is practically zero: the first vertices of all slices
      // coincide in position and differ in u.
      const double theta = kPi / 2 - i * step;
      const double rho = radius * std::cos(theta);
      Vertex v;
      v.x = static_cast<float>(rho * std::sin(phi));
      v.y = static_cast<float>(rho * std::cos(phi));
      v.z = static_cast<float>(height * std::sin(theta));
      // Points from the vertex back to the dome's centre, since the dome is seen from within. On
      // the flattened sky this is not exactly perpendicular to the surface.
      math::Vector3D<float> normal(-v.x, -v.y, -v.z);
      normal.Normalize();
      v.nx = normal.x;
      v.ny = normal.y;
      v.nz = normal.z;
      v.u = static_cast<float>(j) / slices;
      v.v = 1.0f - static_cast<float>(i) / stacks;
      if (kind == kSky) v.color = SkyColour(i, top, band);
      if (kind == kClouds) v.color = CloudColour(i, stacks);
      status = geometry->GetVertexBuffer()->AddVertex(v);
    }
  }
  AbstractIndexBuffer* indices = geometry->GetIndexBuffer();
  if (status == kErrNone && indices == nullptr) status = kErrNoMemory;
  for (uint32_t j = 0; j < slices && status == kErrNone; ++j) {
    // First vertex of this slice and of the next. With 20 stacks, slice 0 has c0 = 0 and c1 = 21.
    const uint32_t c0 = j * (stacks + 1);
    const uint32_t c1 = (j + 1) * (stacks + 1);
    // Once an AddIndex fails, status turns the remaining calls into no-ops, so the first error is
    // the one reported.
    auto triangle = [indices, &status](uint32_t a, uint32_t b, uint32_t c) {
      if (status == kErrNone) status = indices->AddIndex(static_cast<uint16_t>(a));
      if (status == kErrNone) status = indices->AddIndex(static_cast<uint16_t>(b));
      if (status == kErrNone) status = indices->AddIndex(static_cast<uint16_t>(c));
    };
    // The zenith needs a single triangle, because c0 and c1 lie at the same point there.
    triangle(c1 + 1, c0 + 1, c0);
    for (uint32_t k = 1; k < stacks; ++k) {
      // The two triangles share the diagonal from c0 + k to c1 + k + 1 and run along it in
      // opposite directions, which gives both the same winding. Swapping two corners of one would
      // turn it around.
      triangle(c1 + k + 1, c0 + k + 1, c0 + k);
      triangle(c1 + k, c1 + k + 1, c0 + k);
    }
  }
  if (status != kErrNone) {
    // The error is logged under the name of the public factory that was called, not under Build.
    const char* function = kind == kSky ? "Create" : kind == kClouds ? "CreateForClouds" : "CreateForStarfield";
    QELD_ERROR_LINE_AT_IN(status, __LINE__, function);
    delete dome;
    return status;
  }
  *node = dome;
  return kErrNone;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
