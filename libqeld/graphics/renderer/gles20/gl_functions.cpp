/*
 * Hands out the GL function table on each Gl() call, so that one installed by SetGlFunctions
 * serves from the next call on.
 */
#include "libqeld/graphics/renderer/gles20/gl_functions.h"

namespace libqeld {
namespace graphics {
namespace renderer {
namespace gles20 {

namespace {
const GlFunctions* g_table = nullptr;
}  // namespace

const GlFunctions& GlesFunctions() {
  // The list that declares the members also fills them, so their order cannot differ.
  static const GlFunctions kTable = {
#define QELD_GL_ENTRY(member, function) &::function,
      QELD_GL_FUNCTIONS(QELD_GL_ENTRY)
#undef QELD_GL_ENTRY
  };
  return kTable;
}

const GlFunctions& Gl() { return g_table != nullptr ? *g_table : GlesFunctions(); }

void SetGlFunctions(const GlFunctions* table) { g_table = table; }

}  // namespace gles20
}  // namespace renderer
}  // namespace graphics
}  // namespace libqeld
