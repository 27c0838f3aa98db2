// Shader and Program: one GL shader stage and one linked program of the
// engine's 24 variants, with the uniform locations looked up at link time
// (-1 when the variant lacks the uniform). Owned by the rendering engine's
// program table; used on the GL thread only.
#ifndef LIBQELD_GRAPHICS_RENDERER_GLES20_SHADER_PROGRAM_H_
#define LIBQELD_GRAPHICS_RENDERER_GLES20_SHADER_PROGRAM_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace graphics {
namespace renderer {
namespace gles20 {

class Shader : public libcommon::base::Base<> {
 public:
  explicit Shader(uint32_t type) : type_(type) {}

  // Compiles the three strings "#version 100\n", the precision block and
  // `text` (the feature definitions and the stage source). A compile failure
  // traces the compiler's log on "INFO" and answers kErrGeneral.
  ErrorType Load(const char* text);
  // Deletes the GL shader (when there is one) and forgets it.
  void Release(bool delete_gl);
  uint32_t GetName() const { return name_; }

 private:
  uint32_t type_;
  uint32_t name_ = 0;
};

// An attribute binding made before linking.
struct AttributeBinding {
  uint32_t location;
  const char* name;
};

class Program : public libcommon::base::Base<> {
 public:
  enum Uniform {
    kMvp,
    kColor,
    kMview,
    kFogStart,
    kFogEnd,
    kFogColor,
    kMvIT,
    kMvSpotlightDir,
    kSpotCutoff,
    kMvLightPos,
    kLightAmbient,
    kLightDiffuse,
    kLightSpecular,
    kUniformCount
  };

  Program() = default;
  ~Program();

  // Creates the two shader objects.
  ErrorType Construct();
  // Compiles both stages and creates the GL program with them attached.
  ErrorType Attach(const char* vertex_text, const char* fragment_text);
  // Links and looks up the uniforms; u_mvp and u_color must exist.
  ErrorType Link();
  // Deletes the GL shaders and program (GL calls only with `delete_gl`).
  void Release(bool delete_gl);

  uint32_t GetName() const { return name_; }
  int32_t GetUniform(Uniform uniform) const { return uniforms_[uniform]; }

 private:
  uint32_t name_ = 0;
  Shader* vertex_ = nullptr;
  Shader* fragment_ = nullptr;
  int32_t uniforms_[kUniformCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace gles20
}  // namespace renderer
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_RENDERER_GLES20_SHADER_PROGRAM_H_
