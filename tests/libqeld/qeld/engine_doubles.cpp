/*
 * Stands in for the rendering engine and the font server with versions that do no real work, so a
 * test can watch the order of the engine's start, graphics and release steps. MakeEngine and the
 * font server's constructor, destructor and Construct are defined here, so the linker binds the
 * engine's calls to them. The steps add their names to the shared event list, and those that can
 * fail return the code a test has put into Results() beforehand.
 */
#include "tests/libqeld/qeld/engine_doubles.h"

#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/text/font_server.h"

namespace libqeld {
namespace testing {
namespace {

class RendererDouble : public graphics::renderer::RenderingEngineInterface {
 public:
  ~RendererDouble() override { RecordEvent("renderer.destroyed"); }
  ErrorType Construct() override {
    RecordEvent("renderer.Construct");
    return Results().renderer_construct;
  }
  ErrorType InitGraphics() override {
    RecordEvent("renderer.InitGraphics");
    // The event is already recorded when the result is checked, so a refused start still shows in
    // the list, and up_ keeps its earlier value.
    if (Results().renderer_init_graphics != kErrNone) return Results().renderer_init_graphics;
    up_ = true;
    return kErrNone;
  }
  ErrorType ReleaseGraphics() override {
    RecordEvent("renderer.ReleaseGraphics");
    up_ = false;
    return kErrNone;
  }
  bool IsInitialised() const override { return up_; }
  // The entry points use none of the drawing operations.
  bool LoadNode(graphics::scene::SceneNode*) override { return false; }
  void UnloadNode(graphics::scene::SceneNode*) override {}
  void SetRenderState(const graphics::renderer::RenderState&) override {}
  bool LoadTexture(graphics::scene::Texture*) override { return false; }
  bool UnloadTexture(graphics::scene::Texture*) override { return false; }
  ErrorType Clear(const graphics::Color&) override { return kErrNone; }
  ErrorType BeginRendering() override { return kErrNone; }
  ErrorType Render(graphics::scene::SceneNode*) override { return kErrNone; }
  ErrorType EndRendering() override { return kErrNone; }
  void ResetState() override {}
  bool IsExtensionSupported(const char*) const override { return false; }
  ErrorType Load(graphics::scene::RenderTarget*) override { return kErrNone; }
  ErrorType Unload(graphics::scene::RenderTarget*) override { return kErrNone; }
  ErrorType Bind(graphics::scene::RenderTarget*) override { return kErrNone; }
  ErrorType Unbind(graphics::scene::RenderTarget*) override { return kErrNone; }

 private:
  bool up_ = false;
};

}  // namespace
}  // namespace testing

#ifndef QELD_DOUBLES_WITH_REAL_RENDERER
namespace graphics {
namespace renderer {

// A requested failure leaves the caller's pointer null and records no event, so an empty event
// list tells a failed creation from a failed Construct on the renderer.
ErrorType RenderingEngineInterface::MakeEngine(uint32_t /*type*/, RenderingEngineInterface** engine) {
  *engine = nullptr;
  if (::libqeld::testing::Results().renderer_make != kErrNone) return ::libqeld::testing::Results().renderer_make;
  *engine = new ::libqeld::testing::RendererDouble();
  return *engine != nullptr ? kErrNone : kErrNoMemory;
}

}  // namespace renderer
}  // namespace graphics
#endif  // QELD_DOUBLES_WITH_REAL_RENDERER

namespace graphics {
namespace text {

FontServer::FontServer() { ::libqeld::testing::RecordEvent("fonts.created"); }
FontServer::~FontServer() { ::libqeld::testing::RecordEvent("fonts.destroyed"); }

// A failure still leaves "fonts.Construct" in the list, because the event goes in first.
ErrorType FontServer::Construct() {
  ::libqeld::testing::RecordEvent("fonts.Construct");
  return ::libqeld::testing::Results().font_server_construct;
}

}  // namespace text
}  // namespace graphics

}  // namespace libqeld
