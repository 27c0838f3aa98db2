/*
 * Ties graphics memory, the vertex format table and the geometry type check to their declarations.
 * VertexFormatOf turns a numeric vertex type into its layout, and the asserts at the end hold each
 * layout's size and stride together at compile time.
 */
#include "libqeld/debug/assertion.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace graphics {

// Being noexcept, a null result makes the new[] expression yield null without running
// constructors, so callers have to test the pointer.
void* GraphicsShareAllocated::operator new[](size_t size) noexcept {
  return memory::MemoryManager::GraphicsAllocate(size);
}

void GraphicsShareAllocated::operator delete[](void* block) noexcept {
  if (block != nullptr) memory::MemoryManager::GraphicsFree(block);
}

// The type is the index into the table, so the order must follow the numbering of the vertex
// types. kVertexTypeCount itself already gives null.
const VertexFormatDescription* VertexFormatOf(uint32_t type) {
  static constexpr VertexFormatDescription kFormats[kVertexTypeCount] = {
      VertexP2F::kFormat,       VertexP3F::kFormat,       VertexP2FC4B::kFormat,    VertexP3FC4B::kFormat,
      VertexP2FT2F::kFormat,    VertexP3FT2F::kFormat,    VertexP2FN3F::kFormat,    VertexP3FN3F::kFormat,
      VertexP2FT2FN3F::kFormat, VertexP3FT2FN3F::kFormat, VertexP2FC4BT2F::kFormat, VertexP3FC4BT2F::kFormat};
  return type < kVertexTypeCount ? &kFormats[type] : nullptr;
}

namespace scene {

// The reserved value itself still counts as known.
bool CheckGeometryType(uint32_t type) {
  const bool known = type <= kGeometryTypeReserved;
  QELD_ASSERT(known, "Unknown geometry type %u", type);
  return known;
}

}  // namespace scene

// The layouts are handed to the GPU as they are: pin them.
#define QELD_CHECK_LAYOUT(V, size) \
  static_assert(sizeof(V) == (size) && sizeof(V) == V::kFormat.stride, #V " stride")
QELD_CHECK_LAYOUT(VertexP2F, 8);
QELD_CHECK_LAYOUT(VertexP3F, 12);
QELD_CHECK_LAYOUT(VertexP2FC4B, 12);
QELD_CHECK_LAYOUT(VertexP3FC4B, 16);
QELD_CHECK_LAYOUT(VertexP2FT2F, 16);
QELD_CHECK_LAYOUT(VertexP3FT2F, 20);
QELD_CHECK_LAYOUT(VertexP2FN3F, 20);
QELD_CHECK_LAYOUT(VertexP3FN3F, 24);
// The stride equals that of VertexP3FT2FN3F, so take strides from kFormat, not from the name.
QELD_CHECK_LAYOUT(VertexP2FT2FN3F, 32);
QELD_CHECK_LAYOUT(VertexP3FT2FN3F, 32);
QELD_CHECK_LAYOUT(VertexP2FC4BT2F, 24);
QELD_CHECK_LAYOUT(VertexP3FC4BT2F, 24);
#undef QELD_CHECK_LAYOUT

}  // namespace graphics
}  // namespace libqeld
