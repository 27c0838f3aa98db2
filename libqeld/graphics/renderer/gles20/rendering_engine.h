// gles20::RenderingEngine: the OpenGL ES 2.0 engine behind
// RenderingEngineInterface, the only component that calls GL (through the
// GlFunctions table). It uploads visual nodes and textures, keeps a cache of
// the GL state it has set (render state, enabled attribute arrays, current
// program, bound texture, viewport), selects one of 24 pre-linked shader
// variants per draw by feature mask and issues the draws. It keeps no list of
// nodes or textures: GPU names live in the objects they belong to.
//
// Threads: the GL thread only; no lock.
#ifndef LIBQELD_GRAPHICS_RENDERER_GLES20_RENDERING_ENGINE_H_
#define LIBQELD_GRAPHICS_RENDERER_GLES20_RENDERING_ENGINE_H_

#include <atomic>
#include <cstdint>

#include "libqeld/graphics/rectangle.h"
#include "libqeld/graphics/renderer/gles20/shader_program.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/math/matrix4d.h"
#include "support/libcollection/dyn_array.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace graphics {
namespace scene {
template <class T>
class VisualSceneNode;
}  // namespace scene

namespace renderer {
namespace gles20 {

// Feature-mask values of the shader variants.
enum ShaderFeature : uint32_t {
  kShaderColorArray = 1,
  kShaderTexcoordArray = 2,
  kShaderFogEnabled = 4,
  kShaderTextureGlAlpha = 8,
  kShaderLightEnabled = 16,
};

// The 24 masks built, in build order.
extern const uint32_t kShaderBuildOrder[24];
// The built-in sources of the two stages.
extern const char kVertexShaderSource[];
extern const char kFragmentShaderSource[];

class RenderingEngine : public RenderingEngineInterface {
 public:
  static constexpr uint32_t kProgramSlots = 32;

  RenderingEngine() = default;
  ~RenderingEngine() override;

  ErrorType Construct() override;
  bool LoadNode(scene::SceneNode* node) override;
  void UnloadNode(scene::SceneNode* node) override;
  void SetRenderState(const RenderState& state) override;
  bool LoadTexture(scene::Texture* texture) override;
  bool UnloadTexture(scene::Texture* texture) override;
  ErrorType Clear(const Color& color) override;
  ErrorType BeginRendering() override;
  ErrorType Render(scene::SceneNode* node) override;
  ErrorType EndRendering() override;
  void ResetState() override;
  ErrorType InitGraphics() override;
  ErrorType ReleaseGraphics() override;
  bool IsInitialised() const override { return initialised_; }
  bool IsExtensionSupported(const char* name) const override;
  ErrorType Load(scene::RenderTarget* target) override;
  ErrorType Unload(scene::RenderTarget* target) override;
  ErrorType Bind(scene::RenderTarget* target) override;
  ErrorType Unbind(scene::RenderTarget* target) override;

  // Applies and caches the viewport (what a camera node hands over).
  void SetViewport(const Rectangle& viewport);

  // Builds every variant from the two sources; on the first failure all
  // slots are released.
  ErrorType LoadDefaultShaders();
  ErrorType LoadShader(uint32_t mask, const char* vertex_source, const char* fragment_source);

  // Read-outs for the owner and for tests.
  const Program* GetProgram(uint32_t mask) const { return mask < kProgramSlots ? programs_[mask] : nullptr; }
  uint32_t GetProgramCount() const;
  uint32_t GetDrawCallCount() const { return draw_calls_; }
  uint32_t GetVertexCount() const { return vertices_; }
  // The light taken from the last light node (x, y, z, w).
  const float* GetLightVector() const { return light_.vector; }
  // Sets the projection directly (drawing without a camera node).
  void SetProjection(const math::Matrix4D& projection) { projection_ = projection; }
  const math::Matrix4D& GetProjection() const { return projection_; }
  const math::Matrix4D& GetView() const { return view_; }
  const Rectangle& GetViewport() const { return viewport_; }

 private:
  struct Light {
    uint32_t type = 0;
    Color ambient = {0, 0, 0, 0};
    Color diffuse = {0, 0, 0, 0};
    Color specular = {0, 0, 0, 0};
    float vector[4] = {0, 0, 0, 0};
    float spot_direction[4] = {0, 0, 0, 0};
    float spot_cutoff = 0;
  };

  bool LoadVisualSceneNode(scene::VisualSceneNode<float>* node);
  ErrorType RenderVisual(scene::VisualSceneNode<float>* node);
  Program* CreateProgram(const char* vertex_source, const char* fragment_source, const char* definitions,
                         const AttributeBinding* bindings, uint32_t binding_count);
  void UpdateExtensionsSet();
  void ReleasePrograms();
  void UpdateAttributeArrays(uint8_t wanted);
  // Logs a pending GL error of a drawing step; drawing goes on.
  void CheckGlError();

  uint32_t draw_calls_ = 0;
  uint32_t vertices_ = 0;
  RenderState state_;
  uint8_t attribute_bits_ = 0;
  Light light_;
  uint32_t bound_texture_ = 0;
  Rectangle viewport_;
  // Set and cleared on the GL thread; read by the message threads, which ask
  // whether graphics are up before they hand work to the GL thread.
  std::atomic<bool> initialised_{false};
  libcollection::DynArray<libutils::VornString<>*>* extensions_ = nullptr;
  bool force_ = true;
  Program* current_program_ = nullptr;
  Program* programs_[kProgramSlots] = {};
  math::Matrix4D projection_;
  math::Matrix4D view_;
  float fog_start_ = 0;
  float fog_end_ = 0;
  Color fog_color_ = {0, 0, 0, 255};
};

}  // namespace gles20
}  // namespace renderer
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_RENDERER_GLES20_RENDERING_ENGINE_H_
