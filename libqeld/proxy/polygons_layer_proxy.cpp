#include "libqeld/proxy/polygons_layer_proxy.h"


#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/map/display_scheme.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/polygons/iterator.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/proxy/mesh_growth.h"

namespace libqeld {
namespace proxy {

using graphics::GluTessellator;
using graphics::renderer::RenderingEngineInterface;
using graphics::scene::VisualSceneNode;
using map::polygons::kClassCount;
using map::polygons::kPolygonClassDrawOrder;

namespace {

// Class c is decoded from a leaf when it has data there and does not cover
// the leaf (bit c set, bit c + 20 clear).
bool HasDecodableClass(uint64_t class_word, uint32_t polygon_class) {
  return ((class_word & ~(class_word >> 20)) >> polygon_class & 1) != 0;
}

VisualSceneNode<float>* SlotMesh(const PolygonsLayerProxy::Node* node, uint32_t polygon_class) {
  graphics::scene::SceneNode* content = node->GetSlot(polygon_class);
  if (content == nullptr || content->GetType() != graphics::scene::kSceneNodeTypeVisual) return nullptr;
  return static_cast<VisualSceneNode<float>*>(content);
}

}  // namespace

PolygonsLayerProxy::~PolygonsLayerProxy() {
  UnloadAllNodes();
  delete tessellator_;
}

ErrorType PolygonsLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  // Its passes still build on the GL thread (PassSchedule): none is posted.
  SetBackgroundUpdatesEnabled(false);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Areas lie flat under everything else: no depth, blended by alpha.
  render_state_ = graphics::renderer::RenderState();
  render_state_.color_write = 1;
  render_state_.blending = 1;
  render_state_.blend_source = 4;
  render_state_.blend_destination = 5;
  tessellator_ = new GluTessellator();
  if (tessellator_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = tessellator_->Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PolygonsLayerProxy::InitGraphics() {
  ErrorType error_ck = BaseLayerProxy::InitGraphics();
  schedule_.MarkNeedsUpdate();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType PolygonsLayerProxy::ReleaseGraphics() {
  ErrorType error_ck = BaseLayerProxy::ReleaseGraphics();
  UnloadAllNodes();
  schedule_.MarkNeedsUpdate();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType PolygonsLayerProxy::Load(products::File* file) {
  if (file != nullptr && file->GetProductType() == products::kProductTypeMap) schedule_.MarkNeedsUpdate();
  return kErrNone;
}

ErrorType PolygonsLayerProxy::Unload(products::File* file) {
  if (file != nullptr && file->GetProductType() == products::kProductTypeMap) {
    // The nodes' leaves name readers of the product; a later reader at the
    // same address must not pass for them.
    UnloadAllNodes();
    schedule_.MarkNeedsUpdate();
  }
  return kErrNone;
}

uint64_t PolygonsLayerProxy::RequestMaskAt(float altitude) const {
  const map::DisplayScheme* settings = GetMap() != nullptr ? GetMap()->GetDisplaySettings() : nullptr;
  if (settings == nullptr) return 0;
  uint64_t mask = 0;
  for (uint32_t c = 0; c < kClassCount; ++c) {
    if (altitude < settings->GetFirst(map::DisplayScheme::kPolygonRanges, static_cast<int32_t>(c))) {
      mask |= uint64_t{1} << c;
    }
  }
  return mask;
}

bool PolygonsLayerProxy::IsClassVisible(uint32_t polygon_class, float altitude) const {
  const map::DisplayScheme* settings = GetMap() != nullptr ? GetMap()->GetDisplaySettings() : nullptr;
  if (settings == nullptr || polygon_class >= kClassCount) return false;
  const int32_t c = static_cast<int32_t>(polygon_class);
  return settings->GetSecond(map::DisplayScheme::kPolygonRanges, c) <= altitude &&
         altitude <= settings->GetFirst(map::DisplayScheme::kPolygonRanges, c);
}

ErrorType PolygonsLayerProxy::ClassColor(uint32_t polygon_class, graphics::Color* out) const {
  const map::ColorScheme* scheme = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  if (polygon_class >= kClassCount || scheme == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  *out = scheme->GetPrimary(map::ColorScheme::kPolygonGeometry, static_cast<int32_t>(polygon_class));
  return kErrNone;
}

ErrorType PolygonsLayerProxy::UpdateLayerTransformations() {
  MapProxyST* map = GetMap();
  if (map == nullptr || map->GetCamera() == nullptr || !IsGraphicsInitialised()) return kErrNone;
  graphics::scene::CameraSceneNode* camera = map->GetCamera();
  // A failed pass is logged where it failed and tried again next frame.
  schedule_.RunIfDue(this, camera->GetContext(), [this] { return RunPass(); });
  for (std::vector<Node*>* nodes : {&background_nodes_, &leaf_nodes_}) {
    for (Node* node : *nodes) {
      ErrorType error_ck = node->Update(camera, camera);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }
  return kErrNone;
}

ErrorType PolygonsLayerProxy::RunPass() {
  MapProxyST* map = GetMap();
  MapProxyST::ContentManager* manager = map->GetMapManager();
  if (manager == nullptr) return kErrNone;
  ++pass_count_;
  const float altitude = static_cast<float>(map->GetCamera()->GetContext().z);
  last_level_ = LevelAt(altitude);
  const int32_t kind = last_level_ == 0 ? map::RoadMapLayer::kKindComplex : map::RoadMapLayer::kKindSimplex;
  const uint64_t mask = RequestMaskAt(altitude);
  map::MapFile::PolygonLeafList leaves;
  map::MapFile::PolygonLeafList covers;
  ErrorType error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = covers.Construct();
  if (error_ck == kErrNone) error_ck = manager->GetPolygonSet(&kind, *map->GetCamera(), &leaves, &covers, &mask);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  std::vector<Leaf> wanted;
  std::vector<Leaf> backgrounds;
  for (const Leaf& leaf : leaves) wanted.push_back(leaf);
  for (const Leaf& leaf : covers) backgrounds.push_back(leaf);
  error_ck = ReconcileNodes(wanted, &leaf_nodes_, &leaf_node_map_);
  if (error_ck == kErrNone) error_ck = ReconcileNodes(backgrounds, &background_nodes_, &background_node_map_);
  if (error_ck == kErrNone) error_ck = UpdateNodes(altitude);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PolygonsLayerProxy::ReconcileNodes(const std::vector<Leaf>& wanted, std::vector<Node*>* nodes,
                                             NodeMap* by_leaf) {
  std::map<Node*, bool> visited;
  for (const Leaf& leaf : wanted) {
    auto found = by_leaf->find(leaf);
    if (found != by_leaf->end()) {
      visited[found->second] = true;
      continue;
    }
    const int32_t cx = static_cast<int32_t>((int64_t{leaf.box.minX} + leaf.box.maxX) / 2);
    const int32_t cy = static_cast<int32_t>((int64_t{leaf.box.minY} + leaf.box.maxY) / 2);
    Node* node = new Node(cx, cy, 0, leaf);
    if (node == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    by_leaf->emplace(leaf, node);
    nodes->push_back(node);
    visited[node] = true;
  }
  std::vector<Node*> kept;
  kept.reserve(nodes->size());
  for (Node* node : *nodes) {
    if (visited.count(node) != 0) {
      kept.push_back(node);
      continue;
    }
    by_leaf->erase(node->GetCell());
    node->Unload();
    delete node;
  }
  nodes->swap(kept);
  return kErrNone;
}

ErrorType PolygonsLayerProxy::UpdateNodes(float altitude) {
  // Classes that left their range go first.
  for (uint32_t position = 0; position < kClassCount; ++position) {
    const uint32_t c = kPolygonClassDrawOrder[position];
    if (IsClassVisible(c, altitude)) continue;
    for (std::vector<Node*>* nodes : {&leaf_nodes_, &background_nodes_}) {
      for (Node* node : *nodes) {
        if (node->GetSlot(c) != nullptr) node->UnloadLayer(c);
      }
    }
  }
  for (Node* node : leaf_nodes_) {
    const Leaf& leaf = node->GetCell();
    for (uint32_t position = 0; position < kClassCount; ++position) {
      const uint32_t c = kPolygonClassDrawOrder[position];
      // Classes drawn below the leaf's background lie under it.
      if (static_cast<int64_t>(position) < static_cast<int64_t>(leaf.level)) continue;
      if (!IsClassVisible(c, altitude) || !HasDecodableClass(leaf.classMask, c) || node->GetSlot(c) != nullptr) {
        continue;
      }
      ErrorType error_ck = LoadNode(node, c);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }
  for (Node* node : background_nodes_) {
    const uint32_t position = node->GetCell().level;
    if (position >= kClassCount) continue;
    const uint32_t c = kPolygonClassDrawOrder[position];
    if (node->GetSlot(c) != nullptr) continue;
    ErrorType error_ck = LoadBackground(node, c);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType PolygonsLayerProxy::NewClassMesh(uint32_t polygon_class, uint32_t geometry_type, uint32_t vertex_capacity,
                                           uint32_t index_capacity, VisualSceneNode<float>** out) {
  *out = nullptr;
  graphics::Color color;
  ErrorType error_ck = ClassColor(polygon_class, &color);
  if (error_ck != kErrNone) return error_ck;
  auto* mesh = new graphics::scene::GeometryInstance<float>();
  if (mesh == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = mesh->Construct(geometry_type, graphics::kVertexTypeP2F, vertex_capacity, index_capacity);
  if (error_ck != kErrNone) {
    mesh->Release();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  auto* visual = new VisualSceneNode<float>();
  if (visual == nullptr) {
    mesh->Release();
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  visual->SetGeometryInstance(mesh);
  mesh->SetColor(color);
  *out = visual;
  return kErrNone;
}

map::polygons::File* PolygonsLayerProxy::FindPolygonsFile(const Leaf& leaf) const {
  MapProxyST::ContentManager* manager = GetMap()->GetMapManager();
  for (map::MapFile* map : manager->GetMapFiles()) {
    for (map::RoadMapLayer* layer : {map->GetComplexLayer(), map->GetSimplexLayer()}) {
      if (layer == nullptr || layer->GetPolygonsFile() == nullptr) continue;
      if (layer->GetPolygonsFile()->GetReader() == leaf.reader) return layer->GetPolygonsFile();
    }
  }
  return nullptr;
}

ErrorType PolygonsLayerProxy::EnsureDecodingPolygon() {
  // The view's decoding polygon, sized for every map it holds.
  polygon_ = GetMap()->GetGlobalPolygon();
  if (polygon_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

ErrorType PolygonsLayerProxy::LoadNode(Node* node, uint32_t polygon_class) {
  ErrorType error_ck = EnsureDecodingPolygon();
  if (error_ck != kErrNone) return error_ck;
  map::polygons::File* file = FindPolygonsFile(node->GetCell());
  if (file == nullptr || file->GetHeader() == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  const uint64_t n = file->GetHeader()->maxPolygonPoints;
  const uint32_t vertices = static_cast<uint32_t>(n * 2 > 0xFFFF ? 0xFFFF : n * 2 + 3);
  const uint32_t indices = static_cast<uint32_t>(n * 3 > 0xFFFF ? 0xFFFF : n * 3 + 3);
  VisualSceneNode<float>* visual = nullptr;
  error_ck = NewClassMesh(polygon_class, graphics::scene::kGeometryTypeIndexedTriangles, vertices, indices, &visual);
  if (error_ck != kErrNone) return error_ck;
  if (polygon_class > kLastImmediateClass) {
    graphics::Color color;
    ClassColor(polygon_class, &color);
    error_ck = visual->AddColorFadeInAnimator(color, kFadeInSeconds);
  }
  map::polygons::Iterator<false> polygons;
  if (error_ck == kErrNone) error_ck = polygons.Construct(file);
  if (error_ck == kErrNone) error_ck = polygons.Prepare(node->GetCell());
  if (error_ck == kErrNone) error_ck = polygons.Begin(polygon_class, 0);
  while (error_ck == kErrNone) {
    error_ck = polygons.Next(polygon_);
    if (error_ck == kErrNone) {
      error_ck = tessellator_->TessellatePolygon(this, *polygon_,
                                                 reinterpret_cast<uintptr_t>(visual->GetGeometryInstance()));
    }
  }
  if (error_ck == kErrIteratorEnd) error_ck = node->LoadLayer(polygon_class, visual);
  if (error_ck != kErrNone) {
    delete visual;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PolygonsLayerProxy::LoadBackground(Node* node, uint32_t polygon_class) {
  VisualSceneNode<float>* visual = nullptr;
  ErrorType error_ck = NewClassMesh(polygon_class, graphics::scene::kGeometryTypeTriangleStrip, 100, 100, &visual);
  if (error_ck != kErrNone) return error_ck;
  const math::Aabb2D<int>& box = node->GetCell().box;
  const float x0 = static_cast<float>(box.minX);
  const float y0 = static_cast<float>(box.minY);
  const float x1 = static_cast<float>(box.maxX);
  const float y1 = static_cast<float>(box.maxY);
  // Relative to the node's integer centre, as the polygons are.
  const float cx = static_cast<float>(node->GetOriginX());
  const float cy = static_cast<float>(node->GetOriginY());
  const float corners[5][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
  for (const auto& corner : corners) {
    graphics::Vertex v;
    v.x = corner[0] - cx;
    v.y = corner[1] - cy;
    if (error_ck == kErrNone) error_ck = visual->GetGeometryInstance()->GetVertexBuffer()->AddVertex(v);
  }
  if (error_ck == kErrNone) error_ck = node->LoadLayer(polygon_class, visual);
  if (error_ck != kErrNone) {
    delete visual;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PolygonsLayerProxy::OnTrianglePrimitive(uint32_t& type, geometry::Path<float>* primitive, uintptr_t user) {
  auto* mesh = reinterpret_cast<graphics::scene::GeometryInstance<float>*>(user);
  const graphics::Color color = mesh->GetColor();
  // A fan or strip of n points gives at most 3 n indices.
  const uint64_t n = primitive != nullptr ? primitive->GetPointCount() : 0;
  ErrorType error_ck = ReserveForAppend(mesh, n, 3 * n);
  if (error_ck != kErrNone) return error_ck;
  switch (type) {
    case GluTessellator::kTriangles:
      return graphics::ConvertTrianglesToIndexedTriangles(primitive, color, mesh);
    case GluTessellator::kTriangleStrip:
      return graphics::ConvertTriangleStripToIndexedTriangles(primitive, color, mesh);
    case GluTessellator::kTriangleFan:
      return graphics::ConvertTriangleFanToIndexedTriangles(primitive, color, mesh);
    default:
      return kErrNotSupported;
  }
}

ErrorType PolygonsLayerProxy::OnError(ErrorType& error, uintptr_t) {
  QELD_ERROR_LINE(error);
  return error;
}

ErrorType PolygonsLayerProxy::Render() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  MapProxyST* map = GetMap();
  if (engine == nullptr || map == nullptr || map->GetCamera() == nullptr) return kErrNone;
  engine->SetRenderState(render_state_);
  ErrorType error_ck = engine->Render(map->GetCamera());
  for (uint32_t position = 0; position < kClassCount && error_ck == kErrNone; ++position) {
    const uint32_t c = kPolygonClassDrawOrder[position];
    for (const std::vector<Node*>* nodes : {&background_nodes_, &leaf_nodes_}) {
      for (Node* node : *nodes) {
        if (error_ck == kErrNone && node->GetSlot(c) != nullptr) error_ck = node->RenderGeometry(c);
      }
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType PolygonsLayerProxy::OnColorsChanged() {
  ErrorType error_ck = BaseLayerProxy::OnColorsChanged();
  for (const std::vector<Node*>* nodes : {&background_nodes_, &leaf_nodes_}) {
    for (Node* node : *nodes) {
      for (uint32_t position = 0; position < kClassCount && error_ck == kErrNone; ++position) {
        const uint32_t c = kPolygonClassDrawOrder[position];
        if (node->GetSlot(c) == nullptr) continue;
        VisualSceneNode<float>* mesh = SlotMesh(node, c);
        graphics::Color color;
        error_ck = ClassColor(c, &color);
        if (error_ck != kErrNone) return error_ck;
        if (mesh == nullptr || mesh->GetGeometryInstance() == nullptr) continue;
        mesh->RemoveAllAnimators();
        mesh->GetGeometryInstance()->SetColor(color);
      }
    }
  }
  schedule_.MarkNeedsUpdate();
  return error_ck;
}

void PolygonsLayerProxy::UnloadAllNodes() {
  for (std::vector<Node*>* nodes : {&leaf_nodes_, &background_nodes_}) {
    for (Node* node : *nodes) {
      node->Unload();
      delete node;
    }
    nodes->clear();
  }
  leaf_node_map_.clear();
  background_node_map_.clear();
}

}  // namespace proxy
}  // namespace libqeld
