// This build carries no rendering engine: Create answers kErrNotSupported.
#include "libqeld/graphics/renderer/rendering_engine_interface.h"

namespace libqeld {
namespace graphics {
namespace renderer {

ErrorType RenderingEngineInterface::MakeEngine(uint32_t /*type*/, RenderingEngineInterface** engine) {
  *engine = nullptr;
  return kErrNotSupported;
}

}  // namespace renderer
}  // namespace graphics
}  // namespace libqeld
