// Qeld: the root object of the engine's API, the one object the engine's
// entry points drive. It owns the message transport (TCP, or the client's C
// function), the objects below it and the frame loop: requests reach it as
// parsed InputMessages, graphics follow the GL surface, and every frame runs
// Update then Render.
//
// Life: one per process, held by RcSingleton (the holder keeps one
// reference). GetInstance creates it on first use (constructor only); the
// engine start calls Construct and, without a C function, StartCommunication;
// the engine shutdown calls Destruct and then ReleaseInstance, which requires
// the holder's reference to be the last one.
//
// The operations are defined by the implementation the deliverable links:
// the engine's forwards every call to its RootObject (qeld_root.h), the
// managed object at the top of the API tree.
//
// Threads: life cycle and frame loop on the GL thread; ProcessMessage on the
// transport's thread (the network thread for TCP, the caller of the request
// entry point for the C function).
#ifndef LIBQELD_API_QELD_H_
#define LIBQELD_API_QELD_H_

#include <cstdint>

#include "libqeld/api/messaging_c.h"
#include "libqeld/base/error_type.h"
#include "libqeld/base/rc_base.h"
#include "libqeld/base/rc_singleton.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace container {
class TaskQueue;
}  // namespace container

namespace api {

class AbstractManagedObject;
class InputMessage;
class RootObject;

class Qeld : public base::RcBase<false> {
 public:
  // The root, created on first use; null when the memory manager refuses it.
  static Qeld* GetInstance() { return base::RcSingleton<Qeld>::GetInstance(); }
  static bool HasInstance() { return base::RcSingleton<Qeld>::HasInstance(); }
  // Drops the holder's reference (which must be the last; fatal otherwise).
  static void ReleaseInstance() { base::RcSingleton<Qeld>::ReleaseInstance(); }
  // The instance's API tree root (GetRoot); null before its Construct.
  static RootObject* GetInstanceRoot() {
    Qeld* qeld = GetInstance();
    return qeld != nullptr ? qeld->GetRoot() : nullptr;
  }

  Qeld();
  ~Qeld() override;

  // Sets the root up under `parent` (none for the engine's root) with its
  // instance name, the client's C function (none: the TCP transport) and the
  // data directory (may be null). Failures are returned after an error line.
  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name,
                      MessageCallback callback, const char* data_path);
  // The TCP transport starts listening on `port`.
  ErrorType StartCommunication(uint32_t port);
  // Appends the text to the message log (kErrNone, no effect, when none is
  // open).
  ErrorType LogMessage(const char* text, uint32_t length);
  // Finds the request's target object and runs the named operation.
  ErrorType ProcessMessage(InputMessage* request);
  ErrorType InitGraphics();
  ErrorType ReleaseGraphics();
  // Queued GL-thread tasks, then every display-link listener.
  ErrorType Update();
  // Draws the map views.
  ErrorType Render();
  // Tear-down before the last release: drains the GL-thread tasks, closes the
  // message log and stops the transport and the objects below.
  void Destruct();

  // The API tree's root; null before Construct (and in builds without one).
  RootObject* GetRoot() const { return root_; }
  // The GL thread's task queue, which Update runs once per frame (work
  // posted from other threads to run on the GL thread, such as location
  // fixes for the snap engine); null without a root.
  container::TaskQueue* GetTaskQueue() const;

 private:
  RootObject* root_ = nullptr;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_QELD_H_
