// RootObject: the managed object at the top of the API tree, registered
// under the empty path and named "Qeld". It owns the transport, the registry
// of instance paths, the service objects ("Search", "Routing",
// "Navigation", "ProductRegistry", "Environment") and the frame loop: the
// GL-thread task queue, the display-link listeners and, while no surface
// exists after a release of graphics, a one-second timer that runs Update.
// Qeld (qeld.h) is the engine's handle on it.
//
// Locks: the registry mutex guards the path registry (objects are made and
// destroyed on the network thread and looked up there, but destroyed on the
// GL thread too); the frame mutex serialises Update, Render, InitGraphics and
// ReleaseGraphics (the timer's Update may meet the GL thread); the
// display-link mutex guards the listeners and is held while they run.
//
// Threads: Construct and Destruct on the engine start's thread;
// ProcessMessage and the root's operations on the transport's thread; the
// frame operations on the GL thread (or the timer's).
#ifndef LIBQELD_API_QELD_ROOT_H_
#define LIBQELD_API_QELD_ROOT_H_

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "libqeld/api/message_processor.h"
#include "libqeld/api/messaging_c.h"
#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/container/patricia.h"
#include "libqeld/container/task_queue.h"
#include "libqeld/display_link_interface.h"
#include "libqeld/proxy/qeld_proxy.h"
#include "osal/osal_timer.h"

namespace libqeld {
namespace proxy {
class ProductRegistryProxy;
}  // namespace proxy

namespace api {

class Environment;
class Map;
class ProductRegistry;
class Routing;
class Navigation;
class Search;

class RootObject : public ProxyManagedObject<proxy::QeldProxy, RootObject>,
                   public MessageProcessor,
                   public NativeGraphicsInterface,
                   public DisplayLinkRegistryInterface,
                   public proxy::QeldProxyOwner {
 public:
  static constexpr int32_t kUpdateTimerPeriodMs = 1000;
  // The longest instance path, in bytes.
  static constexpr uint32_t kMaxPathBytes = container::Patricia<AbstractManagedObject*>::kMaxKeyBytes;

  RootObject();
  ~RootObject() override;

  // Transport (the C function's, or TCP not yet listening), queue, timer,
  // the service objects, the root's operations, the proxy, then the message
  // log "<data_path>/qeld_messages.log" when a data path is given.
  ErrorType Construct(MessageCallback callback, const char* data_path);
  using ProxyManagedObject<proxy::QeldProxy, RootObject>::Construct;
  // The TCP transport listens on `port` (0: any free one).
  ErrorType StartCommunication(uint16_t port);
  // Where the TCP transport listens (before StartCommunication).
  bool SetListenAddress(const char* address);

  bool NeedsProxy() override { return false; }
  // kErrAlreadyExists for a path in use (its object stays), kErrOverflow for
  // a path longer than kMaxPathBytes, kErrArgument for one with a NUL byte
  // inside, kErrNoMemory.
  ErrorType Register(AbstractManagedObject* object, const std::string& path) override;
  ErrorType Unregister(const std::string& path) override;
  AbstractManagedObject* FindObject(const std::string& path);
  // FindObject with a reference for the caller, taken under the registry
  // mutex so that the object cannot go between the lookup and the AddRef.
  AbstractManagedObject* FindAndAddRef(const std::string& path);
  // The engine's data directory as given at start (empty when none); set
  // once in Construct, read-only afterwards.
  const std::string& GetDataDirectory() const { return data_directory_; }

  ErrorType ProcessMessage(InputMessage* request) override;
  ErrorType LogMessage(const char* text, uint32_t length);

  ErrorType Update() override;
  ErrorType Render() override;
  ErrorType InitGraphics() override;
  ErrorType ReleaseGraphics() override;
  void Destruct() override;

  ErrorType RegisterDisplayLinkListener(DisplayLinkInterface* listener) override;
  ErrorType UnregisterDisplayLinkListener(DisplayLinkInterface* listener) override;

  // Root operations.
  ErrorType CreateMap(InputMessage* request);
  ErrorType DestroyMap(InputMessage* request);
  ErrorType SetAsDebugConnection(InputMessage* request);
  ErrorType GetTextureFormat(InputMessage* request);

  // The map views in creation order (Render draws them in this order).
  ErrorType AddMapInstance(Map* map);
  ErrorType RemoveMapInstance(Map* map);
  std::vector<Map*> GetMaps();

  container::TaskQueue* GetTaskQueue() { return &tasks_; }
  Messaging* GetMessaging() const { return messaging_; }
  proxy::ProductRegistryProxy* GetProductRegistryProxy() const;
  bool IsUpdateTimerRunning() const { return timer_running_; }

  AbstractManagedObject* GetManagedObject() override { return this; }
  products::ListenerRegistryInterface* GetProductListenerRegistry() override;
  DisplayLinkRegistryInterface* GetDisplayLinkRegistry() override { return this; }

 private:
  static void OnTimer(void* user_data);
  ErrorType UpdateLocked();

  Messaging* messaging_ = nullptr;
  ProductRegistry* product_registry_ = nullptr;
  Environment* environment_ = nullptr;
  Routing* routing_ = nullptr;
  Navigation* navigation_ = nullptr;
  Search* search_ = nullptr;

  // Instance paths to their objects, in a trie keyed by the path's text.
  // The objects are not counted: each takes its path out before it goes.
  // An entry whose removal could not get memory stays with a null object
  // and counts as free.
  using Registry = container::Patricia<AbstractManagedObject*>;
  AbstractManagedObject* FindLocked(const std::string& path);

  std::mutex registry_mutex_;
  Registry registry_;
  std::string data_directory_;

  std::mutex frame_mutex_;
  // The map views; changed on the message thread, walked by the frame (both
  // under maps_mutex_; the frame walks a copy taken under it).
  std::mutex maps_mutex_;
  std::vector<Map*> maps_;
  std::mutex display_link_mutex_;
  std::vector<DisplayLinkInterface*> display_links_;  // registration order

  OsalTimer* timer_ = nullptr;
  bool timer_running_ = false;
  container::TaskQueue tasks_;
  std::FILE* message_log_ = nullptr;
  // Read from the GL extensions when graphics come up (GetTextureFormat
  // answers from the network thread).
  std::mutex texture_format_mutex_;
  const char* texture_format_ = nullptr;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_QELD_ROOT_H_
