// Vertex: one vertex of a textured 3D model as the renderer takes it,
// 32 bytes: position, normal and texture coordinates, all floats. The files
// store each value as fixed point with 16 fraction bits.
#ifndef LIBQELD_MAP_MODELS_VERTEX_H_
#define LIBQELD_MAP_MODELS_VERTEX_H_

namespace libqeld {
namespace map {
namespace models {

struct Vertex {
  // Scale of the stored fixed-point values: 2^-16.
  static constexpr float kFixedPointScale = 1.0f / 65536.0f;

  float position[3];
  float normal[3];
  float texCoord[2];
};
static_assert(sizeof(Vertex) == 32, "the renderer's vertex layout");

}  // namespace models
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_MODELS_VERTEX_H_
