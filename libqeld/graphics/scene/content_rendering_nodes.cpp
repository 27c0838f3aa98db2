/*
 * These functions check the slot or the engine, or fix a drawing order, before the cell base class
 * or the rendering engine does the work.
 */
#include "libqeld/graphics/scene/content_rendering_nodes.h"

#include "libqeld/debug/assertion.h"

namespace libqeld {
namespace graphics {
namespace scene {

ErrorType StoreRenderingNode::LoadContent(uint32_t index, SceneNode* content) {
  // An index beyond the slots passes this test without a GetSlot call and goes on to LoadSlot.
  QELD_ASSERT_FATAL(index >= kSlotCount || GetSlot(index) == nullptr, "ups");
  return LoadSlot(index, content);
}

ErrorType WorldRenderingNode::RenderLines() {
  // Slot 4 is drawn before slot 3.
  static const uint32_t kLines[] = {1 + 0, 1 + 1, 1 + 3, 1 + 2};
  return RenderSlots(kLines);
}

ErrorType LeafRenderingNode::RenderLines() {
  static const uint32_t kLines[] = {18 + 0, 19 + 0, 19 + 1, 21 + 0};
  return RenderSlots(kLines);
}

ErrorType PolygonsRenderingNode::RenderGeometry(uint32_t index) {
  SceneNode* content = GetSlot(index);
  // An empty slot or a hidden node counts as success, even without an engine.
  if (content == nullptr || !IsVisible()) return kErrNone;
  renderer::RenderingEngineInterface* engine = renderer::RenderingEngineInterface::GetInstance();
  if (engine == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  ErrorType error_ck = engine->Render(content);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
