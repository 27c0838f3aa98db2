// BaseLayerProxy: the engine side of one map layer, and the base of every
// layer proxy. It knows its map view's proxy (not owned), the layer's label
// class (layer type) and background priority, whether its graphics are
// initialised, and a queue of GL-thread tasks that its Update runs (work
// handed over from the client's operations or from a background pass, such
// as placing a node built off the GL thread). The plain proxy draws
// nothing; kinds override the life cycle and call the base first.
//
// Background passes. Background updates start on (a kind that does all its
// work on the GL thread turns them off in its Construct); Update then posts at most one pass at a
// time to the map view's PriorityTaskThread: UpdateBackgroundTasks (GL
// thread, idle only) copies the live camera into the camera snapshot and
// queues the pass's tasks with AddBackgroundTask; the thread runs them; the
// last one done sets the idle flag. Tasks read the snapshot only, test
// StopRequested at their checkpoints and hand results back with
// AddGLThreadTask. A pass whose view went stale (altitude beyond +-20 %, or
// a move of more than a viewport height in pixels) is asked to stop and is
// not waited for; the next starts from the new view. Passes start at most
// every 0.5 s unless something asked for one (RequestPass), and a kind that
// turns updates during animations off starts none while the map view's
// camera position animation runs. The pacing reads the pass clock, which
// tests replace.
//
// The stop handshake (StopBackgroundTasks) raises the stop flag and spins
// until the idle flag is up: afterwards no pass runs or waits, so the
// caller may change what passes read or free what they built. ReleaseGraphics,
// Load, Unload, OnColorsChanged, OnDpiChanged and the destructor run it.
// GL-thread tasks (a TaskQueue: work, and a completion run when the work
// answers true, as when a node could not be placed and goes) run exactly
// once: on the next Update -- those handed over while the queue runs in the
// same round --, or in ReleaseGraphics after graphics are marked released (a
// task then drops what it carries instead of placing it).
//
// Labels. Every layer keeps the boxes of the labels it placed in the last
// frame (placed labels, rebuilt each frame on the GL thread) and a working
// grid for its pass (overlap labels): UpdateBackgroundTasks fills it from the
// placed labels of the map view's graphics layers whose label class (layer
// type) shares a bit with 0x00FF, and kinds that avoid another set of layers
// fill it again with their own mask (MapProxyST::CopyOverlaps).
//
// Owned by its layer API object. GL thread for the life cycle, the tasks
// and UpdateBackgroundTasks; AddGLThreadTask from any thread; the two flags
// are atomic and shared with the map view's task thread.
#ifndef LIBQELD_PROXY_BASE_LAYER_PROXY_H_
#define LIBQELD_PROXY_BASE_LAYER_PROXY_H_

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "libqeld/container/task_queue.h"
#include "libqeld/display_link_interface.h"
#include "libqeld/geometry/label_grid.h"
#include "libqeld/products/listener_interface.h"
#include "libqeld/proxy/abstract_proxy.h"

namespace libqeld {
namespace proxy {

class MapProxyST;

}  // namespace proxy
namespace graphics {
namespace scene {
class CameraSceneNode;
class SceneNode;
}  // namespace scene
}  // namespace graphics
namespace proxy {

class BaseLayerProxy : public AbstractProxy, public NativeGraphicsInterface, public products::ListenerInterface {
 public:
  using Work = container::AbstractTaskQueue::Work;
  using Completion = container::AbstractTaskQueue::Completion;

  // A pass starts at most this often unless one was asked for.
  static constexpr float kPassPacingSeconds = 0.5f;
  // A running pass goes stale beyond this share of its altitude.
  static constexpr float kStaleAltitudeShare = 0.2f;

  BaseLayerProxy() = default;
  // Awaits a running pass, then leaves the graphics layers.
  ~BaseLayerProxy() override;

  using AbstractProxy::Construct;
  // The map view, the background queue and the camera snapshot.
  virtual ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map);

  // Joins the map view's graphics layers; the first Update starts a pass.
  ErrorType InitGraphics() override;
  // Stops the background side, leaves the graphics layers, runs what waits
  // for the GL thread (graphics already marked released). kErrNotFound for
  // a layer that holds no graphics (it is in no list).
  ErrorType ReleaseGraphics() override;
  // The GL-thread tasks and UpdateLayerTransformations, and with background
  // updates on the pass decision (header comment).
  ErrorType Update() override;
  ErrorType Render() override { return kErrNone; }
  virtual ErrorType UpdateLayerTransformations() { return kErrNone; }
  virtual ErrorType OnColorsChanged() { return StopBackgroundTasksAndProcessQueue(); }
  virtual ErrorType OnDpiChanged() { return StopBackgroundTasksAndProcessQueue(); }
  virtual ErrorType ResetHighlight() { return kErrNone; }
  // Product files: the background side stops before the layer (or the map
  // view's registry) changes what it reads, and the next Update starts a
  // pass over what is there now.
  ErrorType Load(products::File*) override { return StopAndRequestPass(); }
  ErrorType Unload(products::File*) override { return StopAndRequestPass(); }

  // GL thread, idle, just before a pass is posted: the live camera into the
  // snapshot. Kinds call this first, then queue their work.
  virtual ErrorType UpdateBackgroundTasks();
  // The stop handshake, then the GL-thread tasks.
  ErrorType StopBackgroundTasksAndProcessQueue();
  // The stop handshake alone.
  ErrorType StopBackgroundTasks();
  // StopBackgroundTasksAndProcessQueue, then RequestPass.
  ErrorType StopAndRequestPass() {
    ErrorType error_ck = StopBackgroundTasksAndProcessQueue();
    needs_update_ = true;
    return error_ck;
  }
  // Work for the pass being prepared (or running: follow-up work);
  // kErrNoMemory.
  ErrorType AddBackgroundTask(const Work& work, const Completion& completion = Completion());
  // Queues work for the next Update (any thread); its completion runs
  // after it when the work answers true. kErrNoMemory, kErrNotInitialized
  // before Construct.
  ErrorType AddGLThreadTask(const Work& work, const Completion& completion);
  // Work that answers nothing (or a Work) alone.
  template <class F>
  ErrorType AddGLThreadTask(F work) {
    if constexpr (std::is_void<decltype(work())>::value) {
      return AddGLThreadTask(Work([work] {
                               work();
                               return false;
                             }),
                             Completion());
    } else {
      return AddGLThreadTask(Work(work), Completion());
    }
  }
  // A GL-thread task's completion for a node its work could not place: the
  // node goes. kErrArgument without one.
  static ErrorType DeleteNode(graphics::scene::SceneNode* node);
  // The next Update starts a pass without waiting for the pacing (any
  // thread: background completions ask for the next pass).
  ErrorType RequestPass() {
    needs_update_ = true;
    return kErrNone;
  }

  // Set by the kind before InitGraphics.
  void SetBackgroundUpdatesEnabled(bool on) { background_updates_enabled_ = on; }
  void SetUpdateDuringAnimations(bool on) { update_during_animations_ = on; }
  bool GetBackgroundUpdatesEnabled() const { return background_updates_enabled_; }
  bool GetUpdateDuringAnimations() const { return update_during_animations_; }

  // Microseconds of the pass pacing; null restores the system clock.
  using PassClock = uint64_t (*)();
  static void SetPassClock(PassClock clock);
  // Whether a pass may start now (GL thread): the pacing has run out (or
  // `forced`), and no camera animation holds back a layer that does not
  // update during animations. A pass that starts restarts the pacing
  // (StartPassStopwatch).
  bool PassAllowed(bool forced) const;
  void StartPassStopwatch();
  // Asks a running pass to stop without waiting for it (the map view winds
  // every layer's pass down at once this way before the handshakes).
  void RequestStop() { stop_requested_.store(true, std::memory_order_release); }
  // Background tasks test it at their checkpoints.
  bool StopRequested() const { return stop_requested_.load(std::memory_order_acquire); }
  bool IsBackgroundIdle() const { return background_idle_.load(std::memory_order_acquire); }
  // The view of the current pass (the background side's while it runs).
  const graphics::scene::CameraSceneNode* GetCameraSnapshot() const { return camera_snapshot_; }
  // A camera of the kind's own (it replaces its transformation at each
  // update), e.g. for MapProxyST::CopyShortenedView.
  graphics::scene::CameraSceneNode* GetAuxiliaryCamera() const { return auxiliary_camera_; }
  // The auxiliary camera takes the live camera's view with the shortened
  // view distance (MapProxyST::CopyShortenedView); its code.
  ErrorType ShortenView();
  // Passes posted so far (GL thread).
  uint64_t GetPostedPassCount() const { return posted_passes_; }
  // Whether tasks wait for the GL thread (any thread).
  bool HasGLThreadTasks() const { return gl_thread_tasks_ != nullptr && !gl_thread_tasks_->IsEmpty(); }

  void SetLayerType(int32_t type) { layer_type_ = type; }
  void SetBackgroundPriority(int32_t priority) { background_priority_ = priority; }
  int32_t GetLayerType() const { return layer_type_; }
  int32_t GetBackgroundPriority() const { return background_priority_; }
  bool IsGraphicsInitialised() const { return graphics_initialised_; }
  MapProxyST* GetMap() const { return map_; }

  // The labels this layer placed (other layers read them on the GL thread).
  geometry::LabelGrid* GetPlacedLabelGrid() { return &placed_labels_; }
  const geometry::LabelGrid* GetPlacedLabelGrid() const { return &placed_labels_; }
  // The working grid of the pass.
  geometry::LabelGrid* GetOverlapLabelGrid() { return &overlap_labels_; }

  // The label classes of the layers every pass avoids by default.
  static constexpr uint16_t kDefaultOverlapMask = 0x00FF;

 private:
  // A new camera of these flags in `*camera` unless there is one.
  static ErrorType MakeCamera(uint8_t flags, graphics::scene::CameraSceneNode** camera);
  // A new task queue in `*queue` unless there is one.
  static ErrorType MakeQueue(container::TaskQueue** queue);
  ErrorType RunGLThreadTasks();
  // The pass decision of a frame; kErrNone when a pass was posted or none
  // was due.
  ErrorType UpdatePass(bool queue_was_empty);
  bool SnapshotStale() const;
  // The background queue's idle function.
  void OnBackgroundTasksDone();
  double SecondsSincePassStart() const;

  MapProxyST* map_ = nullptr;
  int32_t layer_type_ = 0;
  geometry::LabelGrid placed_labels_;
  geometry::LabelGrid overlap_labels_;
  int32_t background_priority_ = 0;
  bool graphics_initialised_ = false;
  container::TaskQueue* gl_thread_tasks_ = nullptr;
  container::TaskQueue* background_tasks_ = nullptr;
  graphics::scene::CameraSceneNode* camera_snapshot_ = nullptr;
  graphics::scene::CameraSceneNode* auxiliary_camera_ = nullptr;
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> background_idle_{true};
  bool background_updates_enabled_ = true;
  bool update_during_animations_ = true;
  // Also set by background completions (RequestPass).
  std::atomic<bool> needs_update_{true};
  bool stopwatch_running_ = false;
  uint64_t pass_start_us_ = 0;
  uint64_t posted_passes_ = 0;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_BASE_LAYER_PROXY_H_
