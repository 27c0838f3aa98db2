/*
 * Defines the members of api::Qeld so that each call is first recorded in one shared event list
 * and then carried out with preset results, a real transport or a small drawing. The constructor
 * creates the state behind g_root and the destructor frees it, so members that use the transport
 * need a live root. Construct picks the transport; requests arriving there pass through the
 * processor to Qeld::ProcessMessage and on to the script, which answers over the same transport. A
 * TCP transport is constructed only in StartCommunication.
 */
#include "tests/libqeld/qeld/root_double.h"

#include <mutex>

#include "libqeld/api/input_message.h"
#include "libqeld/api/messaging.h"
#include "libqeld/api/messaging_c.h"
#include "libqeld/api/qeld.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "tests/libqeld/api/scripted_root.h"

namespace libqeld {
namespace testing {
namespace {

// Guards the event list and the data path. It is not recursive, so it must be released before
// calling Record, Events or ClearEvents.
std::mutex g_mutex;
std::vector<std::string> g_events;
DoubleResults g_results;
std::string g_data_path = "(none)";

void Record(const std::string& event) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_events.push_back(event);
}

// Hands the transport's requests to the root, as the real root receives them.
class RootProcessor : public api::MessageProcessor {
 public:
  ErrorType ProcessMessage(api::InputMessage* request) override {
    // Goes through the root rather than straight to the script, so that the request is recorded
    // and root_process_message can replace the result.
    return api::Qeld::GetInstance()->ProcessMessage(request);
  }
};

// The root double's state: its transport and the scripted operations that
// answer through it. One root exists at a time.
struct RootState {
  RootProcessor processor;
  api::testing::ScriptedRoot script;
  // Deleted by ~Qeld. It stays null until Construct makes a transport, which is why Destruct
  // checks it.
  api::Messaging* transport = nullptr;
};

RootState* g_root = nullptr;

// The known scene, through the running rendering engine. An engine that
// loads no nodes (the renderer double) draws nothing.
ErrorType DrawScene() {
  using graphics::renderer::RenderingEngineInterface;
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr) return kErrNotInitialized;
  graphics::renderer::RenderState state;
  state.color_write = 1;
  engine->SetRenderState(state);
  engine->Clear(kSceneBackground);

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
  geometry->SetColor(kSceneTriangle);
  auto* node = new graphics::scene::VisualSceneNode<float>();
  node->SetGeometryInstance(geometry);
  // Errors skip steps instead of returning, so the first one is kept and the node is still
  // unloaded and deleted below. A refused load becomes kErrGeneral and nothing is rendered.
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

DoubleResults& Results() { return g_results; }

void ResetDoubles() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Assigned in place, so references from Results stay valid. The data path is not reset.
  g_results = DoubleResults();
  g_events.clear();
}

void RecordEvent(const std::string& event) { Record(event); }

std::vector<std::string> Events() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A copy, so callers such as EventsStartingWith can walk it without the lock while other threads
  // go on recording.
  return g_events;
}

void ClearEvents() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_events.clear();
}

std::vector<std::string> EventsStartingWith(const std::string& prefix) {
  std::vector<std::string> selected;
  for (const std::string& event : Events()) {
    // An event shorter than the prefix compares unequal. The prefix "root.Re" selects both
    // "root.Render" and "root.ReleaseGraphics".
    if (event.compare(0, prefix.size(), prefix) == 0) selected.push_back(event);
  }
  return selected;
}

std::string RootDataPath() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_data_path;
}

}  // namespace testing

namespace api {

using ::libqeld::testing::g_data_path;
using ::libqeld::testing::g_results;
using ::libqeld::testing::g_root;
using ::libqeld::testing::Record;

Qeld::Qeld() {
  Record("root.created");
  g_root = new ::libqeld::testing::RootState();
}

Qeld::~Qeld() {
  Record("root.destroyed");
  // The transport was given the address of g_root->processor, so it goes before the state that
  // holds the processor.
  delete g_root->transport;
  delete g_root;
  g_root = nullptr;
}

ErrorType Qeld::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name,
                          MessageCallback callback, const char* data_path) {
  {
    std::lock_guard<std::mutex> lock(::libqeld::testing::g_mutex);
    g_data_path = data_path != nullptr ? data_path : "(none)";
  }
  Record("root.Construct " + std::string(name.GetText(), name.GetByteLength()) +
         (callback != nullptr ? " callback " : " tcp ") + (data_path != nullptr ? data_path : "(none)") +
         (parent != nullptr ? " with parent" : ""));
  if (g_results.root_construct != kErrNone) return g_results.root_construct;
  if (callback != nullptr) {
    MessagingC* transport = new MessagingC();
    if (transport == nullptr) return kErrNoMemory;
    // Stored before its Construct is tried, so that after a failure ~Qeld still deletes it.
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
  // The event shows the port as given, while the transport gets its low 16 bits: 70000 is recorded
  // as 70000 and passed on as 4464.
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
  // A forced result replaces only the return value; the script has already handled the request by
  // then.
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
  return ::libqeld::testing::DrawScene();
}

void Qeld::Destruct() {
  Record("root.Destruct");
  if (g_root->transport != nullptr) g_root->transport->Stop();
}

}  // namespace api
}  // namespace libqeld
