/*
 * Places and draws a position marker with its accuracy circle, compass and light. Construct makes
 * four auxiliary camera frames, and LoadGraphics, which needs them, fills the models and hands
 * them to the rendering engine. For each view, Update hangs the models below their frames at the
 * offset between camera and marker, then Render draws them in two passes with different render
 * states. While nothing is loaded, Update and Render succeed without doing anything.
 */
#include "libqeld/graphics/scene/locator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/light_scene_node.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/map/models/file.h"
#include "libqeld/map/units.h"
#include "libqeld/math/matrix4d.h"

namespace libqeld {
namespace graphics {
namespace scene {

namespace {

// The auxiliary cameras place a model instead of viewing the world.
constexpr uint8_t kFrameFlags = 16;

// The index is the type given to SetType: 0 pointer, 1 grayscale pointer, 2 round, 3 grayscale
// round.
const char* const kShapeEntries[Locator::kShapeCount] = {
    "locator_pointer.obj.bin", "locator_pointer_grayscale.obj.bin", "locator_round.obj.bin",
    "locator_round_grayscale.obj.bin"};

renderer::RenderingEngineInterface* Engine() { return renderer::RenderingEngineInterface::GetInstance(); }

// Unloads a node from the engine (when there is one) and deletes it.
template <class Node>
void Drop(Node** node) {
  if (*node == nullptr) return;
  // The engine must let go of the node before the memory does; clearing the pointer afterwards
  // makes a second release harmless.
  if (Engine() != nullptr) Engine()->UnloadNode(*node);
  delete *node;
  *node = nullptr;
}

math::Matrix4D Scaling(float x, float y, float z) {
  math::Matrix4D m;
  m.Scaling(math::Vector3D<float>(x, y, z));
  return m;
}

// Places `frame` at the offset (dx, dy) from the camera, appends `scaling`
// to its transformation and updates `model` below it.
ErrorType PlaceModel(SceneNode* model, CameraSceneNode* frame, CameraSceneNode* camera, double dx, double dy,
                     const math::Matrix4D& scaling) {
  // The order matters: the frame is updated from its new position first, then scaled, and the
  // model comes last because it takes the finished frame as its parent.
  frame->SetPosition(dx, dy, 0);
  ErrorType error_ck = frame->Update(camera, camera);
  frame->SetTransformation(frame->GetTransformation() * scaling);
  if (error_ck == kErrNone) error_ck = model->Update(camera, frame);
  return error_ck;
}

}  // namespace

Locator::Locator()
    : shapes_{nullptr, nullptr, nullptr, nullptr},
      marker_frame_(nullptr),
      position_{0, 0, 0},
      type_(2),
      circle_(nullptr),
      accuracy_frame_(nullptr),
      accuracy_scale_(1.0f),
      base_half_width_(0),
      compass_(nullptr),
      compass_frame_(nullptr),
      light_(nullptr),
      light_frame_(nullptr) {}

Locator::~Locator() {
  // Models go through the engine, while the frames were never loaded into it and need only a
  // delete. Frames that were never created are null, which delete accepts.
  ReleaseGraphics();
  delete marker_frame_;
  delete accuracy_frame_;
  delete compass_frame_;
  delete light_frame_;
}

ErrorType Locator::Construct() {
  // Fog on, as for the map: near the camera the marker keeps its colours,
  // far off in a tilted view it fades with the ground under it.
  marker_state_ = renderer::RenderState();
  marker_state_.depth_test = 1;
  marker_state_.depth_write = 1;
  marker_state_.color_write = 1;
  marker_state_.cull_face = 1;
  marker_state_.lighting = 1;
  marker_state_.texturing = 1;
  marker_state_.blending = 1;
  marker_state_.fog = 1;
  // Unlike the marker state, this one leaves depth test, depth writing and lighting at the
  // RenderState defaults.
  accuracy_state_ = renderer::RenderState();
  accuracy_state_.color_write = 1;
  accuracy_state_.cull_face = 1;
  accuracy_state_.texturing = 1;
  accuracy_state_.blending = 1;
  accuracy_state_.fog = 1;
  CameraSceneNode** frames[] = {&marker_frame_, &accuracy_frame_, &compass_frame_, &light_frame_};
  for (CameraSceneNode** frame : frames) {
    if (*frame != nullptr) continue;
    *frame = new CameraSceneNode(kFrameFlags);
    ErrorType error_ck = *frame == nullptr ? kErrNoMemory : (*frame)->Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // Selects the round shape again, whatever SetType chose before.
  type_ = 2;
  return kErrNone;
}

ErrorType Locator::LoadGraphics(map::models::File* models) {
  ReleaseGraphics();
  ErrorType rv = kErrNone;
  // Once rv holds an error, later calls do nothing, so a failed base model skips the shapes and
  // the compass too. A model that loads but is refused by the engine is already stored in its
  // member, where the cleanup below finds it.
  auto load = [&](const char* entry, VisualSceneNode<float>** out) {
    if (rv != kErrNone) return;
    rv = models->LoadModel(entry, kModelScale, out);
    if (rv == kErrNone && (Engine() == nullptr || !Engine()->LoadNode(*out))) rv = kErrNoMemory;
  };
  load("locator_base.obj.bin", &circle_);
  if (rv == kErrNone) {
    const math::Aabb3D<float> box = circle_->GetGeometryInstance()->GetBoundingBox();
    // Half the model's x extent serves as its radius: a box from -50 to 50 gives 50.
    // SetHorizontalAccuracy divides by it, and the circle stays hidden until that method shows it.
    base_half_width_ = (box.Max().x - box.Min().x) / 2;
    circle_->SetVisible(false);
  }
  for (uint32_t i = 0; i < kShapeCount; ++i) load(kShapeEntries[i], &shapes_[i]);
  load("compass.obj.bin", &compass_);
  if (rv == kErrNone) {
    compass_frame_->SetRotation(0);
    LightSceneNode::Colors colors = {{89, 89, 89, 255}, {204, 204, 204, 255}, {0, 0, 0, 255}};
    light_ = LightSceneNode::CreatePointLight(math::Vector3D<float>(0, -50, 65), colors);
    // Engine() needs no null test here, since rv could not still be kErrNone if the loads above
    // had found no engine.
    if (light_ == nullptr || !Engine()->LoadNode(light_)) rv = kErrNoMemory;
  }
  // A partial set is released, so after this method either every model is present or none is.
  if (rv != kErrNone) {
    QELD_ERROR_LINE(rv);
    ReleaseGraphics();
    return rv;
  }
  return kErrNone;
}

void Locator::ReleaseGraphics() {
  Drop(&compass_);
  for (VisualSceneNode<float>*& shape : shapes_) Drop(&shape);
  Drop(&circle_);
  Drop(&light_);
}

void Locator::SetPosition(double x, double y, double z) {
  position_[0] = x;
  position_[1] = y;
  position_[2] = z;
}

ErrorType Locator::SetType(uint32_t type) {
  // A refused type leaves the old one in place, which keeps type_ a valid index into shapes_.
  if (type >= kShapeCount) return kErrUnknownOperation;
  type_ = type;
  return kErrNone;
}

void Locator::SetHorizontalAccuracy(float metres) {
  if (circle_ == nullptr) return;
  // An accuracy of 0.5 hides the circle, 1 shows it, and a negative value shows it at
  // kUnknownAccuracyMetres.
  if (metres >= 0 && metres < 1) {
    circle_->SetVisible(false);
    return;
  }
  circle_->SetVisible(true);
  const float radius = metres < 0 ? kUnknownAccuracyMetres : metres;
  // The conversion uses the current y, so the position should be set first; SetPosition does not
  // recompute the scale. Going through int32_t keeps a negative y defined: -1 becomes 4294967295,
  // whereas a direct cast from a negative floating-point value would be undefined.
  const int32_t y = static_cast<int32_t>(position_[1]);
  const uint32_t y_bits = static_cast<uint32_t>(y);
  // A radius of 3000 map units over a half width of 50 gives a scale of 60.
  accuracy_scale_ = map::units::MetersToUnitsAtLatitudeF(&radius, &y_bits) / base_half_width_;
}

ErrorType Locator::Update(CameraSceneNode* camera, float heading) {
  VisualSceneNode<float>* shape = shapes_[type_];
  if (shape == nullptr) return kErrNone;
  const CameraSceneNode::Context& view = camera->GetContext();
  // The factor grows with view.z, which offsets the shrinking with distance: z 2000 at scale 4
  // gives 500, z 4000 gives 1000.
  const float s = static_cast<float>(view.z) / view.scale[0];
  const math::Matrix4D constant_size = Scaling(s, s, s);
  const double dx = view.x - position_[0];
  const double dy = view.y - position_[1];
  ErrorType error_ck = kErrNone;

  // Only the selected shape is placed, so after SetType an Update has to run before Render.
  marker_frame_->SetRotation(heading);
  error_ck = PlaceModel(shape, marker_frame_, camera, dx, dy, constant_size);
  if (error_ck == kErrNone && circle_ != nullptr && circle_->IsVisible()) {
    // The circle covers a real stretch of ground, so it takes the accuracy scale in x and y
    // instead of the constant-size factor.
    error_ck = PlaceModel(circle_, accuracy_frame_, camera, dx, dy, Scaling(accuracy_scale_, accuracy_scale_, 1));
  }
  if (error_ck == kErrNone && light_ != nullptr) {
    // The light turns with the view, not with the heading, while the compass frame keeps the
    // rotation of 0 set at loading.
    light_frame_->SetRotation(view.rotation);
    error_ck = PlaceModel(light_, light_frame_, camera, dx, dy, constant_size);
  }
  if (error_ck == kErrNone && compass_ != nullptr) {
    error_ck = PlaceModel(compass_, compass_frame_, camera, dx, dy, constant_size);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Locator::Render(CameraSceneNode* camera) {
  VisualSceneNode<float>* shape = shapes_[type_];
  if (shape == nullptr) return kErrNone;
  renderer::RenderingEngineInterface* engine = Engine();
  ErrorType error_ck = kErrNone;
  if (circle_ != nullptr && circle_->IsVisible()) {
    // The circle is drawn before the marker and before the light is set, under its own state. The
    // camera is rendered again after each state change.
    engine->SetRenderState(accuracy_state_);
    error_ck = engine->Render(camera);
    if (error_ck == kErrNone) error_ck = engine->Render(circle_);
  }
  if (error_ck == kErrNone) {
    engine->SetRenderState(marker_state_);
    error_ck = engine->Render(camera);
  }
  // The light has to precede the shape and the compass, because it applies to the draws that
  // follow it.
  if (error_ck == kErrNone && light_ != nullptr) error_ck = engine->Render(light_);
  if (error_ck == kErrNone) error_ck = engine->Render(shape);
  if (error_ck == kErrNone && compass_ != nullptr) error_ck = engine->Render(compass_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
