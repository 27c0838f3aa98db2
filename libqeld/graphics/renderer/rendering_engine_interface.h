// RenderingEngineInterface: the process-wide rendering engine as the rest of
// the engine reaches it. Exactly one engine exists per process: Create makes
// it at engine start, GetInstance hands it to every caller, Destroy ends it at
// shutdown. Only engine type kTypeOpenGlEs2 (1) exists.
//
// The concrete engine is chosen by MakeEngine, which the deliverable links in
// from whichever implementation it carries; Create does the bookkeeping
// around it, so every implementation shares the same instance rules. The
// bookkeeping is inline so that it links in whichever order the
// implementation's library comes.
//
// Threads: Create, Destroy and every operation run on the GL thread (the one
// that starts and stops the engine and renders the frames). The engine is
// allocated through the memory manager (Base), so it must be destroyed before
// the manager.
#ifndef LIBQELD_GRAPHICS_RENDERER_RENDERING_ENGINE_INTERFACE_H_
#define LIBQELD_GRAPHICS_RENDERER_RENDERING_ENGINE_INTERFACE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/color.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace graphics {
namespace scene {
class RenderTarget;
class SceneNode;
class Texture;
}  // namespace scene

namespace renderer {

class RenderingEngineInterface : public libcommon::base::Base<> {
 public:
  // The only engine type: OpenGL ES 2.0.
  static constexpr uint32_t kTypeOpenGlEs2 = 1;

  // Makes the engine of `type` the process instance and constructs it.
  // kErrAlreadyExists (after an error line) when an instance exists,
  // kErrNotSupported (no line) for any other type or when this build carries
  // no engine, kErrNoMemory when it cannot be allocated, else the result of
  // its Construct (the instance stays stored also when that fails).
  static ErrorType Create(uint32_t type) {
    if (instance_ != nullptr) {
      ErrorType error_ck = kErrAlreadyExists;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (type != kTypeOpenGlEs2) return kErrNotSupported;
    RenderingEngineInterface* engine = nullptr;
    ErrorType error_ck = MakeEngine(type, &engine);
    if (error_ck != kErrNone) return error_ck;
    if (engine == nullptr) return kErrNoMemory;
    instance_ = engine;
    error_ck = engine->Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }
  // The instance, or null before Create.
  static RenderingEngineInterface* GetInstance() { return instance_; }
  // Deletes the instance when there is one and empties the holder.
  static void Destroy() {
    RenderingEngineInterface* engine = instance_;
    instance_ = nullptr;
    delete engine;
  }

  RenderingEngineInterface() = default;
  virtual ~RenderingEngineInterface() = default;
  RenderingEngineInterface(const RenderingEngineInterface&) = delete;
  RenderingEngineInterface& operator=(const RenderingEngineInterface&) = delete;

  virtual ErrorType Construct() = 0;
  // Uploads a visual node's geometry (and texture); true on success. Other
  // nodes only get their loaded hook.
  virtual bool LoadNode(scene::SceneNode* node) = 0;
  // Deletes a visual node's GPU buffers (only frees the name cells while
  // graphics are down).
  virtual void UnloadNode(scene::SceneNode* node) = 0;
  // Applies a render state, issuing GL calls only for what changed.
  virtual void SetRenderState(const RenderState& state) = 0;
  // Creates and fills a GL texture; true when one was created now.
  virtual bool LoadTexture(scene::Texture* texture) = 0;
  // Deletes a texture's GL object; true when it had one.
  virtual bool UnloadTexture(scene::Texture* texture) = 0;
  // Clears colour and depth buffers to `color`.
  virtual ErrorType Clear(const Color& color) = 0;
  virtual ErrorType BeginRendering() = 0;
  // Draws one node, or takes its light or fog settings.
  virtual ErrorType Render(scene::SceneNode* node) = 0;
  virtual ErrorType EndRendering() = 0;
  // Forgets the cached GL state and releases the programs.
  virtual void ResetState() = 0;
  // The GL context is ready: set up the GL state and mark graphics up.
  virtual ErrorType InitGraphics() = 0;
  // The GL context goes away: release the GL resources and mark graphics
  // down. Answers kErrNone.
  virtual ErrorType ReleaseGraphics() = 0;
  // True between InitGraphics and ReleaseGraphics.
  virtual bool IsInitialised() const = 0;
  // Whether the driver lists the extension `name`.
  virtual bool IsExtensionSupported(const char* name) const = 0;
  // Render targets. Load makes the frame buffer, depth buffer and colour
  // texture (kErrLoaded when loaded, kErrInvalidContext before graphics are
  // up, kErrNoMemory, kErrGeneral on a GL error; nothing stays of a failed
  // load). Unload deletes them (kErrNone also when not loaded). Bind draws
  // into the target from now on, cleared to transparent black, through a
  // viewport of the size the target was constructed with (the lower-left
  // part of its texture, pixel for pixel as on screen), and Unbind
  // returns to the frame buffer and viewport of the Bind; both answer
  // kErrNotLoaded for a target that is not loaded.
  virtual ErrorType Load(scene::RenderTarget* target) = 0;
  virtual ErrorType Unload(scene::RenderTarget* target) = 0;
  virtual ErrorType Bind(scene::RenderTarget* target) = 0;
  virtual ErrorType Unbind(scene::RenderTarget* target) = 0;

 private:
  // The implementation's engine of `type` (already checked to be supported
  // by this interface): a new, unconstructed engine in `engine` and kErrNone,
  // or kErrNoMemory, or kErrNotSupported when the build has no engine.
  // Defined by the implementation the deliverable links.
  static ErrorType MakeEngine(uint32_t type, RenderingEngineInterface** engine);

  static inline RenderingEngineInterface* instance_ = nullptr;
};

}  // namespace renderer
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_RENDERER_RENDERING_ENGINE_INTERFACE_H_
