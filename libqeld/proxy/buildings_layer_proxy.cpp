/*
 * Draws buildings as shaded triangle meshes into an off-screen target and lays that target over
 * the map as one quad. UpdateBackgroundTasks picks the leaves in view on the GL thread and queues
 * UpdateNodes, which decodes and builds missing meshes on the task thread. Each mesh travels back
 * through a GL-thread task to PlaceMesh, and TaskErrorDelegate cleans up when placing fails. The
 * two threads share the node list and each node's content-loaded flag, so code that drops nodes or
 * recolours meshes has to stop the pass first. Render then needs the target and screen camera that
 * InitGraphics made.
 */
#include "libqeld/proxy/buildings_layer_proxy.h"

#include <cmath>

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/map/buildings/iterator.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/map/polygons/file.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace proxy {

using graphics::renderer::RenderingEngineInterface;
using graphics::scene::CameraSceneNode;
using graphics::scene::VisualSceneNode;

namespace {

// The building colour is the area polygons' "kBuilding" class.
constexpr int32_t kBuildingClass = 19;

// The bytes are matched by position alone, so a list must keep the order of the assignments below.
// A list longer than twelve does not compile, while a shorter one is silently filled up with
// zeros.
graphics::renderer::RenderState State(const uint8_t (&bytes)[12]) {
  graphics::renderer::RenderState s;
  s.depth_test = bytes[0];
  s.depth_write = bytes[1];
  s.color_write = bytes[2];
  s.cull_face = bytes[3];
  s.cull_mode = bytes[4];
  s.lighting = bytes[5];
  s.texturing = bytes[6];
  s.blending = bytes[7];
  s.fog = bytes[8];
  s.reserved = bytes[9];
  s.blend_source = bytes[10];
  s.blend_destination = bytes[11];
  return s;
}

// The cast drops the fraction, so 0.5 times 201 gives 100. The shade has to stay within 0 to 1 for
// the product to fit a byte.
uint8_t Scaled(float shade, uint8_t value) { return static_cast<uint8_t>(shade * static_cast<float>(value)); }

}  // namespace

BuildingsLayerProxy::~BuildingsLayerProxy() {
  // No pass may outlive what it reads; the plans it handed over are placed
  // and go with the nodes.
  StopBackgroundTasksAndProcessQueue();
  // Nodes go only after the handshake, because queued tasks hold raw node pointers.
  UnloadAllLeafNodes();
  if (screen_camera_ != nullptr) screen_camera_->Unload();
  delete screen_camera_;
  if (target_ != nullptr) target_->Release();
}

ErrorType BuildingsLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  // The result is checked only after the setter below, which merely writes a flag and does no harm
  // after a failure.
  ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  // No pass while the camera position animation runs.
  SetUpdateDuringAnimations(false);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Buildings fade into the map view's fog with the distance; the overlay
  // quad is drawn in screen space and takes no fog.
  solid_state_ = State({1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 4, 5});
  // Read against State, the two leading zeros turn depth test and depth write off, so the quad
  // covers the whole view whatever depth was left behind. The ones at positions 6 and 7 switch on
  // texturing, for the target's image, and blending, for the layer's alpha.
  overlay_state_ = State({0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 4, 5});
  return kErrNone;
}

graphics::Color BuildingsLayerProxy::BuildingColor() const {
  const map::ColorScheme* scheme = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  // Without a scheme the alpha is 0 as well, and since the overlay quad takes its alpha from here,
  // the layer is then fully transparent.
  if (scheme == nullptr) return {0, 0, 0, 0};
  return scheme->GetPrimary(map::ColorScheme::kPolygonGeometry, kBuildingClass);
}

bool BuildingsLayerProxy::ShadeTriangle(const math::Vector3D<float>& a, const math::Vector3D<float>& b,
                                        const math::Vector3D<float>& c, const graphics::Color& base,
                                        graphics::Color* out) {
  math::Vector3D<float> n = (b - a).Cross(c - a);
  // Corners that coincide or lie on one line give a zero cross product, which has no direction to
  // normalise.
  if (n.x == 0 && n.y == 0 && n.z == 0) return false;
  n.Normalize();
  math::Vector3D<float> light(0.5f, 0, 1);
  light.Normalize();
  // The absolute value makes the shade independent of the winding. The normalised light is about
  // (0.447, 0, 0.894), so a flat roof gets 0.937, an x-facing wall 0.668 and a y-facing wall 0.4.
  // A base value of 200 becomes 187, 133 and 80.
  float shade = 0.4f + 0.6f * std::fabs(n.Dot(light));
  if (shade > 1.0f) shade = 1.0f;
  *out = {Scaled(shade, base.red), Scaled(shade, base.green), Scaled(shade, base.blue), 255};
  return true;
}

ErrorType BuildingsLayerProxy::InitGraphics() {
  ErrorType error_ck = BaseLayerProxy::InitGraphics();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // A target still held means graphics were set up before without a ReleaseGraphics in between.
  // Going on would overwrite the pointer and lose the reference.
  if (target_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyInitialized);
    return kErrAlreadyInitialized;
  }
  MapProxyST* map = GetMap();
  // Having no engine counts as success. The target and screen camera stay null, which Render and
  // UpdateLayerTransformations test for.
  if (RenderingEngineInterface::GetInstance() == nullptr || map == nullptr) return kErrNone;
  error_ck = NewViewportRenderTarget(map, &target_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = NewScreenCamera(&screen_camera_);
  if (error_ck != kErrNone) return error_ck;
  // The quad is white and carries only the building alpha. The triangles themselves are coloured
  // with alpha 255, so transparency is applied once for the whole layer and overlapping buildings
  // do not add up.
  error_ck = NewTextureScreenQuad(map, target_, {255, 255, 255, BuildingColor().alpha}, &quad_);
  if (error_ck == kErrNone) error_ck = screen_camera_->Load(quad_);
  if (error_ck != kErrNone) {
    // The camera has not taken the quad at this point, so it is deleted here. The target and
    // camera stay in their members for ReleaseGraphics or the destructor.
    delete quad_;
    quad_ = nullptr;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType BuildingsLayerProxy::ReleaseGraphics() {
  // The pass stops first; then the nodes go.
  ErrorType error_ck = LeafContentLayerProxy::ReleaseGraphics();
  if (screen_camera_ != nullptr) {
    screen_camera_->Unload();
    delete screen_camera_;
    screen_camera_ = nullptr;
    // The quad was loaded under the camera and is not deleted separately. Clearing the pointer
    // keeps Render and OnColorsChanged from using it afterwards.
    quad_ = nullptr;
  }
  if (target_ != nullptr) {
    RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
    // The engine lets go of the target while it still exists; only then is this object's reference
    // dropped.
    if (engine != nullptr) engine->Unload(target_);
    target_->Release();
    target_ = nullptr;
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType BuildingsLayerProxy::Load(products::File* file) {
  // No pass reads the registry while it changes; the next one sees it.
  return BaseLayerProxy::Load(file);
}

ErrorType BuildingsLayerProxy::Unload(products::File* file) {
  ErrorType error_ck = BaseLayerProxy::Unload(file);
  // The base call has already stopped the pass and requested a new one, so the nodes can be
  // dropped here and the leaves that remain are built again. Other product types leave the nodes
  // alone.
  if (file != nullptr && file->GetProductType() == products::kProductTypeBuilding) {
    // The nodes' leaves name the product's reader; a later reader at the
    // same address must not pass for them.
    const ErrorType unload = UnloadAllLeafNodes();
    if (error_ck == kErrNone) error_ck = unload;
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

VisualSceneNode<float>* BuildingsLayerProxy::MeshOf(const Node* node) {
  if (node->GetChildCount() == 0) return nullptr;
  graphics::scene::SceneNode* child = node->GetChild(0);
  // The type test has to come before the static cast, which checks nothing itself.
  if (child->GetType() != graphics::scene::kSceneNodeTypeVisual) return nullptr;
  return static_cast<VisualSceneNode<float>*>(child);
}

map::buildings::File* BuildingsLayerProxy::FindFile(const map::buildings::QuadtreeNode& leaf) const {
  for (products::File* file : GetMap()->GetMapManager()->GetBuildingFiles()) {
    // Files are matched by the address of their reader. BuildMesh calls this on the task thread,
    // which works because Load and Unload stop the pass before the list of files changes.
    auto* buildings = static_cast<map::buildings::File*>(file);
    if (buildings->GetReader() == leaf.reader) return buildings;
  }
  return nullptr;
}

ErrorType BuildingsLayerProxy::EnsureBuildingRecord() {
  // The view's decoding record, sized for every building product it holds.
  building_ = GetMap()->GetGlobalBuilding();
  // BuildMesh comes through here for each leaf, so the pointer is fetched afresh before every
  // decode.
  if (building_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

ErrorType BuildingsLayerProxy::UpdateLayerTransformations() {
  MapProxyST* map = GetMap();
  if (map == nullptr || map->GetCamera() == nullptr || !IsGraphicsInitialised()) return kErrNone;
  CameraSceneNode* camera = map->GetCamera();
  for (Node* node : GetLeafNodes()) {
    ErrorType error_ck = node->Update(camera, camera);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // Without a rendering engine there is no overlay to follow the view (the
  // meshes built fail to load and go).
  if (screen_camera_ == nullptr) return kErrNone;
  ErrorType error_ck = FollowViewport(screen_camera_, map);
  // Again as a scene node: the quad under it follows.
  if (error_ck == kErrNone) error_ck = screen_camera_->Update(screen_camera_, nullptr);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType BuildingsLayerProxy::UpdateBackgroundTasks() {
  ErrorType error_ck = BaseLayerProxy::UpdateBackgroundTasks();
  // Buildings are loaded and kept within the shortened view distance only.
  if (error_ck == kErrNone) error_ck = ShortenView();
  map::buildings::File::LeafList leaves;
  if (error_ck == kErrNone) error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = GetMap()->GetMapManager()->GetBuildingSet(*GetAuxiliaryCamera(), &leaves);
  // The node list has to be settled before the task below is queued, since UpdateNodes walks the
  // same list on the other thread.
  if (error_ck == kErrNone) error_ck = SetLeafSet(leaves);
  // UpdateNodes answers true on failure, and only then does the completion run and ask for another
  // pass. If an earlier step failed, no task is queued.
  if (error_ck == kErrNone) error_ck = AddBackgroundTask([this] { return UpdateNodes(); }, [this] { RequestPass(); });
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

bool BuildingsLayerProxy::UpdateNodes() {
  for (Node* node : GetLeafNodes()) {
    // A stopped pass answers false and so requests nothing itself. Nodes not reached keep their
    // flag clear, and a later pass picks up from there.
    if (StopRequested()) return false;
    if (node->IsContentLoaded()) continue;
    const ErrorType error_ck = LoadNode(node);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      // The first failing leaf ends the pass; the nodes after it wait for the next one.
      return true;
    }
  }
  return false;
}

ErrorType BuildingsLayerProxy::LoadNode(Node* node) {
  VisualSceneNode<float>* mesh = nullptr;
  ErrorType error_ck = BuildMesh(node->GetCell(), &mesh);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Set before the task exists: once it does, the GL thread may run it and
  // clear the flag again.
  node->SetContentLoaded(true);
  // From here the task carries the mesh. PlaceMesh either hangs it under the node or makes the
  // work answer true, and the completion then deletes it.
  error_ck = AddGLThreadTask([this, node, mesh] { return PlaceMesh(node, mesh) != kErrNone; },
                             [node, mesh] { TaskErrorDelegate(node, mesh); });
  // No task was queued, so neither PlaceMesh nor the completion will run, and the mesh and the
  // flag have to be put right here.
  if (error_ck != kErrNone) {
    node->SetContentLoaded(false);
    delete mesh;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType BuildingsLayerProxy::PlaceMesh(Node* node, VisualSceneNode<float>* mesh) {
  // Released graphics: nothing is hung any more (the nodes go next).
  if (!IsGraphicsInitialised()) return kErrNotInitialized;
  // A refused mesh is not deleted here, because the error returned makes the task's completion do
  // it. Deleting it in both places would free it twice.
  const ErrorType error_ck = node->Load(mesh);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    // The leaf is built again at once, not only once the view moves.
    RequestPass();
  }
  return error_ck;
}

ErrorType BuildingsLayerProxy::TaskErrorDelegate(Node* node, VisualSceneNode<float>* mesh) {
  if (node == nullptr || mesh == nullptr) {
    // Deleting a null pointer does nothing, so this branch serves a missing node and a missing
    // mesh alike.
    delete mesh;
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  delete mesh;
  node->SetContentLoaded(false);
  return kErrNone;
}

ErrorType BuildingsLayerProxy::BuildMesh(const map::buildings::QuadtreeNode& leaf, VisualSceneNode<float>** out) {
  *out = nullptr;
  ErrorType error_ck = EnsureBuildingRecord();
  if (error_ck != kErrNone) return error_ck;
  map::buildings::File* file = FindFile(leaf);
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // Each triangle takes three vertices of its own, so a maxTriangles of 200 asks for 600. Without
  // a header, or with a zero count, the buffer is constructed for 3 instead of 0.
  const uint32_t room = file->GetHeader() != nullptr ? file->GetHeader()->maxTriangles * 3 : 0;
  auto* geometry = new graphics::scene::GeometryInstance<float>();
  auto* mesh = new VisualSceneNode<float>();
  if (geometry == nullptr || mesh == nullptr) {
    if (geometry != nullptr) geometry->Release();
    delete mesh;
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = geometry->Construct(graphics::scene::kGeometryTypeTriangles, graphics::kVertexTypeP3FC4B,
                                 room > 0 ? room : 3u);
  // The geometry is attached before the result of Construct is looked at, so that the later
  // failure path has only the mesh to delete.
  mesh->SetGeometryInstance(geometry);
  if (error_ck == kErrNone) error_ck = mesh->AddFadeInAnimator(solid_state_, kFadeInSeconds);
  if (error_ck == kErrNone) {
    // Only z is scaled, from flat to full height. The rise takes 1 second and ends before the 1.5
    // second fade.
    error_ck = mesh->AddScaleAnimator(math::Vector3D<float>(1, 1, 0), math::Vector3D<float>(1, 1, 1), kRiseSeconds,
                                      false);
  }
  map::buildings::Iterator buildings;
  if (error_ck == kErrNone) error_ck = buildings.Construct(file);
  if (error_ck == kErrNone) error_ck = buildings.Prepare(leaf);
  if (error_ck == kErrNone) error_ck = buildings.Begin();
  const graphics::Color base = BuildingColor();
  // The sum is taken in 64 bits because two large coordinates can exceed 32: 2,000,000,000 and
  // 2,000,000,002 add up to 4,000,000,002, yet their centre 2,000,000,001 fits again.
  const int32_t cx = static_cast<int32_t>((int64_t{leaf.box.minX} + leaf.box.maxX) / 2);
  const int32_t cy = static_cast<int32_t>((int64_t{leaf.box.minY} + leaf.box.maxY) / 2);
  while (error_ck == kErrNone) {
    error_ck = buildings.Next(building_);
    // An incomplete triple at the end is ignored: with 7 indices, triangles start at 0 and 3, and
    // at 6 the test 8 < 7 fails.
    for (uint32_t t = 0; error_ck == kErrNone && t + 2 < building_->indexCount; t += 3) {
      math::Vector3D<float> corners[3];
      for (int k = 0; k < 3; ++k) {
        // The iterator only hands out indices of the building's own points.
        const map::buildings::Building::Point& p = building_->points[building_->indices[t + k]];
        // The centre is subtracted in integers before the conversion, as a float holds only about
        // 24 significant bits and would round large map coordinates. Heights are not shifted.
        corners[k] = math::Vector3D<float>(static_cast<float>(int64_t{p.x} - cx), static_cast<float>(int64_t{p.y} - cy),
                                           static_cast<float>(p.z));
      }
      graphics::Color color;
      if (!ShadeTriangle(corners[0], corners[1], corners[2], base, &color)) continue;
      for (const auto& corner : corners) {
        graphics::Vertex vertex;
        vertex.x = corner.x;
        vertex.y = corner.y;
        vertex.z = corner.z;
        vertex.color = color;
        // Corners are not shared between triangles, because each triangle has one flat colour.
        // After a failed add the remaining corners are skipped and both outer loops end.
        if (error_ck == kErrNone) error_ck = geometry->GetVertexBuffer()->AddVertex(vertex);
      }
    }
  }
  // Reaching the end is the normal way out of the loop. A leaf without buildings therefore gives
  // an empty mesh and still counts as loaded.
  if (error_ck == kErrIteratorEnd) error_ck = kErrNone;
  if (error_ck != kErrNone) {
    delete mesh;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *out = mesh;
  return kErrNone;
}

ErrorType BuildingsLayerProxy::Render() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  MapProxyST* map = GetMap();
  if (engine == nullptr || map == nullptr || target_ == nullptr || screen_camera_ == nullptr) return kErrNone;
  // The map camera is set up first so that the nodes are drawn in the map's view; the screen
  // camera replaces it further down for the quad.
  ErrorType error_ck = engine->Render(map->GetCamera());
  engine->SetRenderState(solid_state_);
  if (error_ck == kErrNone) error_ck = engine->Bind(target_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (Node* node : GetLeafNodes()) {
    if (error_ck == kErrNone) error_ck = node->Render();
  }
  // Unbinding happens even when a node failed to draw, as otherwise later drawing would still go
  // into this target. The node's error takes precedence over the one from here.
  ErrorType unbind = engine->Unbind(target_);
  if (error_ck == kErrNone) error_ck = unbind;
  engine->SetRenderState(overlay_state_);
  if (error_ck == kErrNone) error_ck = engine->Render(screen_camera_);
  if (error_ck == kErrNone && quad_ != nullptr) error_ck = quad_->Render();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType BuildingsLayerProxy::OnColorsChanged() {
  // The pass stops and what it handed over is placed: every mesh is here.
  ErrorType error_ck = StopBackgroundTasksAndProcessQueue();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  const graphics::Color color = BuildingColor();
  for (Node* node : GetLeafNodes()) {
    // Nodes without a mesh need no recolouring, since BuildMesh reads the scheme's colour when it
    // gets to them.
    if (!node->IsContentLoaded()) continue;
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
      graphics::scene::SceneNode* child = node->GetChild(i);
      child->RemoveAllAnimators();
      if (child->GetType() != graphics::scene::kSceneNodeTypeVisual) continue;
      auto* visual = static_cast<VisualSceneNode<float>*>(child);
      if (visual->GetGeometryInstance() != nullptr) visual->GetGeometryInstance()->SetColor(color);
    }
  }
  if (quad_ != nullptr && quad_->GetGeometryInstance() != nullptr) {
    // Only the alpha follows the new colour; the quad stays white as in InitGraphics.
    quad_->GetGeometryInstance()->SetColor({255, 255, 255, color.alpha});
  }
  RequestPass();
  return kErrNone;
}

}  // namespace proxy
}  // namespace libqeld
