// The API root object of the JVM tests' build of libkj8, in place of the one
// the deliverable cannot carry yet: with it the engine start runs to its
// end, so the renderer natives drive the real memory manager, data cache,
// GLES2 engine and font server.
//
// It listens on the engine's port like the real root (requests are taken and
// left unanswered) and each frame draws a known scene through the real
// rendering engine: the frame cleared to kSceneBackground and a triangle of
// kSceneTriangle over the lower left half (corners (-1,-1), (1,-1), (-1,1)).
// Only the GL thread calls it; the transport's thread only hands requests.
#include <string>

#include "engine_base_natives.h"
#include "libqeld/api/message_processor.h"
#include "libqeld/api/messaging.h"
#include "libqeld/api/qeld.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "tests/jni/root_double.h"

namespace libqeld {
namespace api {

namespace {

class AcceptingProcessor : public MessageProcessor {
 public:
  ErrorType ProcessMessage(InputMessage*) override { return kErrNone; }
};

AcceptingProcessor g_processor;
Messaging* g_transport = nullptr;
// The data directory of the last start ("(none)" for none).
std::string g_data_path = "(none)";

ErrorType DrawScene() {
  using graphics::renderer::RenderingEngineInterface;
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr) return kErrNotInitialized;
  graphics::renderer::RenderState state;
  state.color_write = 1;
  engine->SetRenderState(state);
  engine->Clear(testing::kSceneBackground);

  auto* geometry = new graphics::scene::GeometryInstance<float>();
  ErrorType error = geometry->Construct(graphics::scene::kGeometryTypeTriangles, graphics::kVertexTypeP2F, 3u);
  const float corners[3][2] = {{-1, -1}, {1, -1}, {-1, 1}};
  for (int i = 0; error == kErrNone && i < 3; ++i) {
    graphics::Vertex vertex;
    vertex.x = corners[i][0];
    vertex.y = corners[i][1];
    vertex.color = {255, 255, 255, 255};
    error = geometry->GetVertexBuffer()->AddVertex(vertex);
  }
  geometry->SetColor(testing::kSceneTriangle);
  auto* node = new graphics::scene::VisualSceneNode<float>();
  node->SetGeometryInstance(geometry);
  if (error == kErrNone && !engine->LoadNode(node)) error = kErrGeneral;
  if (error == kErrNone) {
    engine->BeginRendering();
    error = node->Render();
    engine->EndRendering();
  }
  node->Unload();
  delete node;
  return error;
}

}  // namespace

Qeld::Qeld() = default;
Qeld::~Qeld() {
  delete g_transport;
  g_transport = nullptr;
}

ErrorType Qeld::Construct(AbstractManagedObject*, const libutils::VornString<>&, MessageCallback callback,
                          const char* data_path) {
  g_data_path = data_path != nullptr ? data_path : "(none)";
  if (callback != nullptr) return kErrNotSupported;
  g_transport = new Messaging();
  return g_transport != nullptr ? kErrNone : kErrNoMemory;
}

ErrorType Qeld::StartCommunication(uint32_t port) {
  return g_transport->Construct(&g_processor, static_cast<uint16_t>(port));
}

ErrorType Qeld::LogMessage(const char*, uint32_t) { return kErrNone; }
ErrorType Qeld::ProcessMessage(InputMessage*) { return kErrNone; }
ErrorType Qeld::InitGraphics() { return kErrNone; }
ErrorType Qeld::ReleaseGraphics() { return kErrNone; }
ErrorType Qeld::Update() { return kErrNone; }
ErrorType Qeld::Render() { return DrawScene(); }

void Qeld::Destruct() {
  if (g_transport != nullptr) g_transport->Stop();
}

}  // namespace api
}  // namespace libqeld

// qeld.testing.RootDouble.dataPath: the data directory the last engine start
// handed the root ("(none)" when it had none).
namespace engine_base_jni {
namespace RootDouble {

jstring dataPath(JNIEnv* env, jclass) { return env->NewStringUTF(libqeld::api::g_data_path.c_str()); }

}  // namespace RootDouble
}  // namespace engine_base_jni
