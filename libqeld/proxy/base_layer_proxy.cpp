#include "libqeld/proxy/base_layer_proxy.h"

#include <cmath>
#include <new>
#include <thread>
#include <utility>

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/scene_node.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "osal/osal_time.h"

namespace libqeld {
namespace proxy {

using graphics::scene::CameraSceneNode;

namespace {

// Camera flags of the snapshot: a copy, never updated on its own.
constexpr uint8_t kSnapshotCameraFlags = 16;
// Camera flags of the auxiliary camera: each update replaces its
// transformation.
constexpr uint8_t kAuxiliaryCameraFlags = 10;

std::atomic<BaseLayerProxy::PassClock> pass_clock{nullptr};

uint64_t PassNow() {
  const BaseLayerProxy::PassClock clock = pass_clock.load(std::memory_order_acquire);
  return clock != nullptr ? clock() : OsalTimeGetMicroseconds();
}

}  // namespace

BaseLayerProxy::~BaseLayerProxy() {
  // A pass still running reads this layer: it ends before anything goes.
  StopBackgroundTasks();
  if (graphics_initialised_ && map_ != nullptr) map_->RemoveGraphicsLayer(this);
  // Tasks still waiting carry what a pass built: they drop it.
  graphics_initialised_ = false;
  RunGLThreadTasks();
  delete gl_thread_tasks_;
  delete background_tasks_;
  delete camera_snapshot_;
  delete auxiliary_camera_;
}

ErrorType BaseLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = AbstractProxy::Construct(owner);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  map_ = map;
  for (geometry::LabelGrid* grid : {&placed_labels_, &overlap_labels_}) {
    if (grid->GetMutex() != nullptr) continue;
    error_ck = grid->Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  const bool new_background_queue = background_tasks_ == nullptr;
  error_ck = MakeQueue(&gl_thread_tasks_);
  if (error_ck == kErrNone) error_ck = MakeQueue(&background_tasks_);
  if (error_ck != kErrNone) return error_ck;
  if (new_background_queue) background_tasks_->SetIdleFunction([this] { OnBackgroundTasksDone(); });
  error_ck = MakeCamera(kSnapshotCameraFlags, &camera_snapshot_);
  if (error_ck == kErrNone) error_ck = MakeCamera(kAuxiliaryCameraFlags, &auxiliary_camera_);
  return error_ck;
}

ErrorType BaseLayerProxy::MakeQueue(container::TaskQueue** queue) {
  if (*queue != nullptr) return kErrNone;
  *queue = new (std::nothrow) container::TaskQueue();
  if (*queue == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Kept even when Construct fails: the destructor frees it.
  ErrorType error_ck = (*queue)->Construct();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType BaseLayerProxy::MakeCamera(uint8_t flags, CameraSceneNode** camera) {
  if (*camera != nullptr) return kErrNone;
  *camera = new CameraSceneNode(flags);
  if (*camera == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Kept even when Construct fails: the destructor frees it.
  ErrorType error_ck = (*camera)->Construct();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType BaseLayerProxy::ShortenView() {
  ErrorType error_ck = map_ != nullptr ? map_->CopyShortenedView(auxiliary_camera_) : kErrNotInitialized;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType BaseLayerProxy::InitGraphics() {
  if (graphics_initialised_) return kErrNone;
  ErrorType error_ck = map_ != nullptr ? map_->AddGraphicsLayer(this) : kErrNotInitialized;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  StartPassStopwatch();
  graphics_initialised_ = true;
  needs_update_ = true;
  return kErrNone;
}

ErrorType BaseLayerProxy::ReleaseGraphics() {
  StopBackgroundTasks();
  // A layer without graphics is in no view's list: kErrNotFound.
  ErrorType error_ck = map_ != nullptr ? map_->RemoveGraphicsLayer(this) : kErrNotFound;
  if (!graphics_initialised_) {
    RunGLThreadTasks();
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Released even when the view did not list the layer: the queue must be
  // drained and the graphics marked gone, or a later frame would place
  // loads on graphics that no longer exist.
  graphics_initialised_ = false;
  // What waits for the GL thread sees the graphics gone and drops its load.
  RunGLThreadTasks();
  stopwatch_running_ = false;
  // The next pass sees a changed view.
  if (camera_snapshot_ != nullptr) camera_snapshot_->ResetContext();
  needs_update_ = true;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType BaseLayerProxy::RunGLThreadTasks() {
  // Tasks handed over while these run come in the same round.
  if (gl_thread_tasks_ != nullptr) gl_thread_tasks_->ExecuteTasks();
  return kErrNone;
}

ErrorType BaseLayerProxy::Update() {
  const bool queue_was_empty = !HasGLThreadTasks();
  // No pass while the graphics are down: passes decode into the view's
  // scratch geometry, which goes with the graphics, and a released layer
  // promises that nothing of it runs until the next InitGraphics.
  if (background_updates_enabled_ && graphics_initialised_ && map_ != nullptr && map_->GetCamera() != nullptr &&
      background_tasks_ != nullptr && camera_snapshot_ != nullptr) {
    return UpdatePass(queue_was_empty);
  }
  RunGLThreadTasks();
  ErrorType error_ck = UpdateLayerTransformations();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

bool BaseLayerProxy::SnapshotStale() const {
  const CameraSceneNode::Context& live = map_->GetCamera()->GetContext();
  const CameraSceneNode::Context& snap = camera_snapshot_->GetContext();
  const float altitude = static_cast<float>(live.z);
  const float reference = static_cast<float>(snap.z);
  if (altitude < (1.0f - kStaleAltitudeShare) * reference || altitude > (1.0f + kStaleAltitudeShare) * reference) {
    return true;
  }
  const double dx = live.x - snap.x;
  const double dy = live.y - snap.y;
  const double dz = live.z - snap.z;
  const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double height = map_->GetViewportHeight() > 1 ? map_->GetViewportHeight() : 1;
  if (!(live.z > 0)) return distance > 0;
  const double pixels = distance * live.scale[0] * live.scale[1] / live.z;
  return pixels > height;
}

double BaseLayerProxy::SecondsSincePassStart() const {
  const uint64_t now = PassNow();
  return now >= pass_start_us_ ? static_cast<double>(now - pass_start_us_) / 1000000.0 : 0.0;
}

void BaseLayerProxy::SetPassClock(PassClock clock) { pass_clock.store(clock, std::memory_order_release); }

bool BaseLayerProxy::PassAllowed(bool forced) const {
  if (!forced && stopwatch_running_ && static_cast<float>(SecondsSincePassStart()) <= kPassPacingSeconds) {
    return false;
  }
  return !(map_ != nullptr && map_->AreAnimationsRunning() && !update_during_animations_);
}

void BaseLayerProxy::StartPassStopwatch() {
  pass_start_us_ = PassNow();
  stopwatch_running_ = true;
}

ErrorType BaseLayerProxy::UpdatePass(bool queue_was_empty) {
  const auto frame_end = [this]() {
    RunGLThreadTasks();
    ErrorType error_ck = UpdateLayerTransformations();
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  };
  if (!IsBackgroundIdle()) {
    if (SnapshotStale()) {
      stop_requested_.store(true, std::memory_order_release);
      needs_update_ = true;
    }
    // A running pass is never joined here.
    if (!IsBackgroundIdle()) return frame_end();
  }
  if (!needs_update_ && queue_was_empty && map_->GetCamera()->GetContext() == camera_snapshot_->GetContext()) {
    return frame_end();
  }
  ErrorType error_ck = frame_end();
  if (error_ck != kErrNone) return error_ck;
  if (!PassAllowed(needs_update_)) return kErrNone;
  StartPassStopwatch();
  needs_update_ = false;
  // A stop asked of the pass that just ended is not meant for this one.
  stop_requested_.store(false, std::memory_order_release);
  error_ck = UpdateBackgroundTasks();
  if (error_ck != kErrNone) {
    background_tasks_->Clear();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  background_idle_.store(false, std::memory_order_release);
  container::TaskQueue* tasks = background_tasks_;
  error_ck = map_->PostBackgroundPass(
      [tasks] {
        tasks->ExecuteTasks();
        return false;
      },
      static_cast<uint32_t>(background_priority_));
  if (error_ck != kErrNone) {
    // The prepared pass is lost; the next frame tries again.
    background_tasks_->Clear();
    background_idle_.store(true, std::memory_order_release);
    needs_update_ = true;
    QELD_ERROR_LINE(error_ck);
    return kErrNone;
  }
  ++posted_passes_;
  return kErrNone;
}

ErrorType BaseLayerProxy::UpdateBackgroundTasks() {
  camera_snapshot_->CopyViewFrom(*map_->GetCamera());
  ErrorType error_ck = map_->CopyOverlaps(&overlap_labels_, kDefaultOverlapMask);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

void BaseLayerProxy::OnBackgroundTasksDone() {
  stop_requested_.store(false, std::memory_order_release);
  background_idle_.store(true, std::memory_order_release);
}

ErrorType BaseLayerProxy::StopBackgroundTasks() {
  stop_requested_.store(true, std::memory_order_release);
  while (!IsBackgroundIdle()) std::this_thread::yield();
  stop_requested_.store(false, std::memory_order_release);
  return kErrNone;
}

ErrorType BaseLayerProxy::StopBackgroundTasksAndProcessQueue() {
  StopBackgroundTasks();
  return RunGLThreadTasks();
}

ErrorType BaseLayerProxy::AddBackgroundTask(const Work& work, const Completion& completion) {
  if (background_tasks_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  ErrorType error_ck = background_tasks_->Enqueue(work, completion);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType BaseLayerProxy::AddGLThreadTask(const Work& work, const Completion& completion) {
  if (gl_thread_tasks_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  ErrorType error_ck = gl_thread_tasks_->Enqueue(work, completion);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType BaseLayerProxy::DeleteNode(graphics::scene::SceneNode* node) {
  if (node == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  delete node;
  return kErrNone;
}

}  // namespace proxy
}  // namespace libqeld
