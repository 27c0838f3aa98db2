#include "tests/libqeld/qeld/engine_doubles.h"

#include <mutex>

#include "libqeld/api/input_message.h"
#include "libqeld/api/messaging.h"
#include "libqeld/api/messaging_c.h"
#include "libqeld/api/qeld.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/text/font_server.h"
#include "tests/libqeld/api/transport_test_support.h"

namespace libqeld {
namespace testing {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_events;
DoubleResults g_results;

void Record(const std::string& event) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_events.push_back(event);
}

class RendererDouble : public graphics::renderer::RenderingEngineInterface {
 public:
  ~RendererDouble() override { Record("renderer.destroyed"); }
  ErrorType Construct() override {
    Record("renderer.Construct");
    return g_results.renderer_construct;
  }
  ErrorType InitGraphics() override {
    Record("renderer.InitGraphics");
    if (g_results.renderer_init_graphics != kErrNone) return g_results.renderer_init_graphics;
    up_ = true;
    return kErrNone;
  }
  ErrorType ReleaseGraphics() override {
    Record("renderer.ReleaseGraphics");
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

// Hands the transport's requests to the root, as the real root receives them.
class RootProcessor : public api::MessageProcessor {
 public:
  ErrorType ProcessMessage(api::InputMessage* request) override {
    return api::Qeld::GetInstance()->ProcessMessage(request);
  }
};

// The root double's state: its transport and the scripted operations that
// answer through it. One root exists at a time.
struct RootState {
  RootProcessor processor;
  api::testing::ScriptedRoot script;
  api::Messaging* transport = nullptr;
};

RootState* g_root = nullptr;

}  // namespace

DoubleResults& Results() { return g_results; }

void ResetDoubles() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_results = DoubleResults();
  g_events.clear();
}

std::vector<std::string> Events() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_events;
}

void ClearEvents() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_events.clear();
}

std::vector<std::string> EventsStartingWith(const std::string& prefix) {
  std::vector<std::string> selected;
  for (const std::string& event : Events()) {
    if (event.compare(0, prefix.size(), prefix) == 0) selected.push_back(event);
  }
  return selected;
}

}  // namespace testing

#ifndef QELD_DOUBLES_WITH_REAL_RENDERER
namespace graphics {
namespace renderer {

ErrorType RenderingEngineInterface::MakeEngine(uint32_t /*type*/, RenderingEngineInterface** engine) {
  *engine = nullptr;
  if (::libqeld::testing::g_results.renderer_make != kErrNone) return ::libqeld::testing::g_results.renderer_make;
  *engine = new ::libqeld::testing::RendererDouble();
  return *engine != nullptr ? kErrNone : kErrNoMemory;
}

}  // namespace renderer
}  // namespace graphics
#endif  // QELD_DOUBLES_WITH_REAL_RENDERER

namespace graphics {
namespace text {

FontServer::FontServer() { ::libqeld::testing::Record("fonts.created"); }
FontServer::~FontServer() { ::libqeld::testing::Record("fonts.destroyed"); }

ErrorType FontServer::Construct() {
  ::libqeld::testing::Record("fonts.Construct");
  return ::libqeld::testing::g_results.font_server_construct;
}

}  // namespace text
}  // namespace graphics

namespace api {

using ::libqeld::testing::g_results;
using ::libqeld::testing::g_root;
using ::libqeld::testing::Record;

Qeld::Qeld() {
  Record("root.created");
  g_root = new ::libqeld::testing::RootState();
}

Qeld::~Qeld() {
  Record("root.destroyed");
  delete g_root->transport;
  delete g_root;
  g_root = nullptr;
}

ErrorType Qeld::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name,
                          MessageCallback callback, const char* data_path) {
  Record("root.Construct " + std::string(name.GetText(), name.GetByteLength()) +
         (callback != nullptr ? " callback " : " tcp ") + (data_path != nullptr ? data_path : "(none)") +
         (parent != nullptr ? " with parent" : ""));
  if (g_results.root_construct != kErrNone) return g_results.root_construct;
  if (callback != nullptr) {
    MessagingC* transport = new MessagingC();
    if (transport == nullptr) return kErrNoMemory;
    g_root->transport = transport;
    ErrorType error = transport->Construct(&g_root->processor, callback);
    if (error != kErrNone) return error;
  } else {
    g_root->transport = new Messaging();
    if (g_root->transport == nullptr) return kErrNoMemory;
  }
  g_root->script.SetTransport(g_root->transport);
  return kErrNone;
}

ErrorType Qeld::StartCommunication(uint32_t port) {
  Record("root.StartCommunication " + std::to_string(port));
  return g_root->transport->Construct(&g_root->processor, static_cast<uint16_t>(port));
}

ErrorType Qeld::LogMessage(const char* text, uint32_t length) {
  Record("root.LogMessage " + std::string(text, length));
  return g_results.root_log_message;
}

ErrorType Qeld::ProcessMessage(InputMessage* request) {
  Record("root.ProcessMessage " + std::to_string(request->GetRequestNumber()) + " " +
         request->GetInstancePath() + " " + request->GetOperation());
  ErrorType error = g_root->script.ProcessMessage(request);
  return g_results.root_process_message != kErrNone ? g_results.root_process_message : error;
}

ErrorType Qeld::InitGraphics() {
  Record("root.InitGraphics");
  return g_results.root_init_graphics;
}

ErrorType Qeld::ReleaseGraphics() {
  Record("root.ReleaseGraphics");
  return kErrNone;
}

ErrorType Qeld::Update() {
  Record("root.Update");
  return kErrNone;
}

ErrorType Qeld::Render() {
  Record("root.Render");
  return kErrNone;
}

void Qeld::Destruct() {
  Record("root.Destruct");
  if (g_root->transport != nullptr) g_root->transport->Stop();
}

}  // namespace api
}  // namespace libqeld
