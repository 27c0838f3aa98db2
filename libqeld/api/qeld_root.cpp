/*
 * Builds the tree of API objects, hands each request to the object registered under its instance
 * path, and runs the frames. Requests arrive on the transport's thread, so work that needs GL is
 * queued on tasks_, which Update, ReleaseGraphics and Destruct drain under the frame mutex. The
 * map list joins the two sides: CreateMap and DestroyMap change it, while Render, InitGraphics and
 * ReleaseGraphics walk a copy. ReleaseGraphics starts a timer that keeps Update going until
 * InitGraphics stops it. Destruct has to run before the last reference goes.
 */
#include "libqeld/api/qeld_root.h"

#include <chrono>
#include <new>
#include <string>

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/environment.h"
#include "libqeld/api/input_message.h"
#include "libqeld/api/map.h"
#include "libqeld/api/product_registry.h"
#include "libqeld/api/service_objects.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"

namespace libqeld {
namespace api {

using graphics::renderer::RenderingEngineInterface;
using libcommon::parsing::kParseDone;

namespace {

// False both without an engine and with one that is not initialised yet. CreateMap and DestroyMap
// choose by it between acting at once and queueing work for the GL thread.
bool GraphicsInitialised() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  return engine != nullptr && engine->IsInitialised();
}

// Read from the steady clock, which never goes back, so the difference of two readings cannot wrap
// below zero. A single reading means nothing as a time of day.
uint64_t NowMicroseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Writes *out only on success, so after a failure the caller's member is still null. The pointer
// handed out adds no reference of its own.
template <class Object>
ErrorType MakeChild(AbstractManagedObject* parent, const char* name, Object** out) {
  Object* object = new Object();
  if (object == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = object->Construct(parent, name);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    // Joined the parent's children only when it registered; else it is ours.
    if (object->GetParent() == nullptr) object->Release();
    return error_ck;
  }
  *out = object;
  return kErrNone;
}

}  // namespace

RootObject::RootObject() = default;

RootObject::~RootObject() {
  // Construct may have stopped at any step, so each member is tested before it is let go. The
  // timer goes first because its callback uses this object. After Destruct the log pointer is
  // null, which keeps the file from being closed twice.
  if (timer_ != nullptr) OsalTimerDestroy(timer_);
  if (message_log_ != nullptr) std::fclose(message_log_);
  // Nothing below sends while it is destroyed, so the transport goes first.
  if (messaging_ != nullptr) messaging_->Stop();
  delete messaging_;
  messaging_ = nullptr;
}

ErrorType RootObject::Construct(MessageCallback callback, const char* data_path) {
  ErrorType error_ck = kErrNone;
  // A client function gets a transport that is complete at once. The TCP transport is only created
  // here; its own Construct waits for StartCommunication, which knows the port.
  if (callback != nullptr) {
    MessagingC* transport = new MessagingC();
    error_ck = transport != nullptr ? transport->Construct(this, callback) : kErrNoMemory;
    // Stored even when its Construct failed, so that the destructor deletes it.
    messaging_ = transport;
  } else {
    messaging_ = new Messaging();
    if (messaging_ == nullptr) error_ck = kErrNoMemory;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  SetTransport(messaging_);
  error_ck = registry_.Construct();
  // The registry must be constructed before anything is inserted. Under the empty path the root is
  // found like any other object, so a request with an empty instance path runs one of the root's
  // own operations.
  if (error_ck == kErrNone) error_ck = Register(this, "");
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = ProxyManagedObject::Construct(nullptr, "Qeld");
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The children are released in this order at shutdown: the search,
  // routing and navigation objects read the registry's product files until
  // they go, so they come before the registry (created first, the registry
  // would close the files under a running search).
  if (error_ck == kErrNone) error_ck = MakeChild(this, "Search", &search_);
  if (error_ck == kErrNone) error_ck = MakeChild(this, "Routing", &routing_);
  if (error_ck == kErrNone) error_ck = MakeChild(this, "Navigation", &navigation_);
  if (error_ck == kErrNone) error_ck = MakeChild(this, "ProductRegistry", &product_registry_);
  if (error_ck == kErrNone) error_ck = MakeChild(this, "Environment", &environment_);
  // The search engine learns of the products once their registry exists.
  if (error_ck == kErrNone) error_ck = search_->AttachProducts(GetProductListenerRegistry());
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Only created here. ReleaseGraphics starts it and InitGraphics or Destruct stops it.
  timer_ = OsalTimerCreate(&RootObject::OnTimer, this);
  if (timer_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = tasks_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  SetQueue(&tasks_);
  // These names are what ProcessMessage passes to InvokeOperation, so changing one changes the
  // protocol that clients use.
  if (error_ck == kErrNone) error_ck = ExportOperation("CreateMap", &RootObject::CreateMap);
  if (error_ck == kErrNone) error_ck = ExportOperation("DestroyMap", &RootObject::DestroyMap);
  if (error_ck == kErrNone) error_ck = ExportOperation("SetAsDebugConnection", &RootObject::SetAsDebugConnection);
  if (error_ck == kErrNone) error_ck = ExportOperation("GetTextureFormat", &RootObject::GetTextureFormat);
  if (error_ck == kErrNone) {
    // The proxy learns its root before it is adopted. InitGraphics goes through this proxy and
    // returns kErrNotInitialized while there is none.
    proxy::QeldProxy* proxy = new proxy::QeldProxy();
    if (proxy != nullptr) proxy->SetRoot(this);
    error_ck = proxy != nullptr ? AdoptProxy(proxy) : kErrNoMemory;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // For the data path "/data" the log is "/data/qeld_messages.log", and opening it with "wb"
  // empties the log of an earlier run. A log that cannot be opened fails the whole Construct,
  // although the rest is set up by then.
  if (data_path != nullptr) {
    data_directory_ = data_path;
    const std::string path = std::string(data_path) + "/qeld_messages.log";
    message_log_ = std::fopen(path.c_str(), "wb");
    if (message_log_ == nullptr) {
      QELD_ERROR_LINE(kErrNotFound);
      return kErrNotFound;
    }
  }
  return kErrNone;
}

ErrorType RootObject::StartCommunication(uint16_t port) {
  ErrorType error_ck = messaging_ != nullptr ? messaging_->Construct(this, port) : kErrNotInitialized;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

bool RootObject::SetListenAddress(const char* address) {
  return messaging_ != nullptr && messaging_->SetListenAddress(address);
}

products::ListenerRegistryInterface* RootObject::GetProductListenerRegistry() { return GetProductRegistryProxy(); }

// Null until Construct has made the ProductRegistry child, which is why the search engine is
// attached to the products only after that step.
proxy::ProductRegistryProxy* RootObject::GetProductRegistryProxy() const {
  return product_registry_ != nullptr ? product_registry_->GetProxy() : nullptr;
}

ErrorType RootObject::Register(AbstractManagedObject* object, const std::string& path) {
  // The trie's keys end at the first NUL: such a path would stand for a
  // shorter one.
  if (path.find('\0') != std::string::npos) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // One lock covers both the lookup and the insertion; with two separate ones, two threads could
  // both find the path free and the later object would replace the earlier.
  std::lock_guard<std::mutex> hold(registry_mutex_);
  // The trie gives an existing key the new value; a path in use is refused
  // before that, so it keeps its object.
  if (FindLocked(path) != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyExists);
    return kErrAlreadyExists;
  }
  ErrorType error_ck = registry_.Insert(path.c_str(), object);
  // An entry left free by a failed removal takes the object in place.
  if (error_ck == kErrAlreadyExists) error_ck = kErrNone;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// A path that is not registered counts as removed, so calling this twice for one path does no
// harm.
ErrorType RootObject::Unregister(const std::string& path) {
  std::lock_guard<std::mutex> hold(registry_mutex_);
  if (FindLocked(path) == nullptr) return kErrNone;
  // Removal merges what is left of the branch, which takes memory; without
  // it the entry stays but names no object, so that nothing finds an object
  // that is going.
  if (registry_.Remove(path.c_str()) == kErrNoMemory) registry_.Insert(path.c_str(), nullptr);
  return kErrNone;
}

// The caller holds registry_mutex_, which cannot be locked twice by one thread; that is why
// Register and the others use this and not FindObject. Null means either that the path is unknown
// or that its entry names no object, and Register takes both as free. A path such as "A", NUL, "B"
// is refused, since the trie would read it as "A".
AbstractManagedObject* RootObject::FindLocked(const std::string& path) {
  if (path.find('\0') != std::string::npos) return nullptr;
  const Registry::Node* node = registry_.Find(path.c_str());
  return node != nullptr ? node->Value() : nullptr;
}

// The pointer comes back without a reference and with the mutex already released. A caller that
// has to keep the object uses FindAndAddRef.
AbstractManagedObject* RootObject::FindObject(const std::string& path) {
  std::lock_guard<std::mutex> hold(registry_mutex_);
  return FindLocked(path);
}

AbstractManagedObject* RootObject::FindAndAddRef(const std::string& path) {
  std::lock_guard<std::mutex> hold(registry_mutex_);
  AbstractManagedObject* object = FindLocked(path);
  if (object != nullptr) object->AddRef();
  return object;
}

ErrorType RootObject::ProcessMessage(InputMessage* request) {
  AbstractManagedObject* object = nullptr;
  {
    // Held from the lookup until the handler (or its redirected task) ends,
    // so that no other thread destroys it under the request.
    std::lock_guard<std::mutex> hold(registry_mutex_);
    object = FindLocked(request->GetInstancePath());
    if (object != nullptr) object->HoldForRequest();
  }
  if (object == nullptr) return SendStatusMessage(kErrUnknownOID, request);
  // Runs without the registry mutex, because handlers use the registry themselves: DestroyMap
  // calls FindObject, which would lock the mutex a second time and hang.
  ErrorType error_ck = object->InvokeOperation(request->GetOperation(), request);
  object->ReleaseRequestHold();
  // Of the handler's results only an unknown operation is answered here. The others are dropped,
  // as handlers such as CreateMap send their own status reply and a second one would confuse the
  // client.
  if (error_ck == kErrUnknownOperation) return SendStatusMessage(kErrUnknownOperation, request);
  return kErrNone;
}

ErrorType RootObject::LogMessage(const char* text, uint32_t length) {
  if (message_log_ == nullptr) return kErrNone;
  // Flushed after each text, so that what was logged has left the process's buffer even if the
  // process dies later. Fewer bytes written than asked counts as a failure.
  if (std::fwrite(text, 1, length, message_log_) != length || std::fflush(message_log_) != 0) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  return kErrNone;
}

// The request holds the map's name, a comma and the bounding rectangle. The reads are chained on
// status, so the first bad part ends the parsing, and every way out sends exactly one status
// reply.
ErrorType RootObject::CreateMap(InputMessage* request) {
  InputMessage::String name;
  ErrorType status = request->ReadIdentifier(&name);
  if (status == kErrNone) status = request->ReadChar(',');
  float bounds[RectangleAttribute::kComponents];
  if (status == kErrNone) status = RectangleAttribute::ReadRectangle(request, bounds);
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return SendStatusMessage(status, request);
  }
  Map* map = new Map();
  if (map == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return SendStatusMessage(kErrNoMemory, request);
  }
  // The map joins the list only once it is constructed, so a frame never picks up a half-built
  // one.
  status = map->Construct(this, name, bounds);
  if (status == kErrNone) status = AddMapInstance(map);
  // With graphics up, InitGraphics has already made its pass over the maps, so this one needs its
  // own, on the GL thread. Without graphics nothing is queued: the next InitGraphics finds the map
  // in the list.
  if (status == kErrNone && GraphicsInitialised()) {
    // This reference belongs to the task and keeps the map alive until then. The second function
    // passed to Enqueue gives it back, or the failure branch below does when nothing was queued.
    map->AddRef();
    status = tasks_.Enqueue(
        [map] {
          map->InitGraphics();
          return true;
        },
        [map] { map->Release(); });
    if (status != kErrNone) {
      map->Release();
      status = kErrNoMemory;
    }
  }
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    // The map leaves the list before it is torn down, so later frames do not pick it up. If
    // Construct failed it was never listed, and the kErrNotFound returned here is ignored.
    RemoveMapInstance(map);
    map->Destruct();
    // Registered maps are released through their parent's reference, which
    // is this one too.
    map->Release();
  }
  return SendStatusMessage(status, request);
}

ErrorType RootObject::DestroyMap(InputMessage* request) {
  InputMessage::String name;
  ErrorType status = request->ReadIdentifier(&name);
  Map* map = nullptr;
  if (status == kErrNone) {
    // The byte length is passed along so that a NUL inside the name survives into the string and
    // FindLocked can refuse it.
    AbstractManagedObject* object = FindObject(std::string(name.GetText(), name.GetByteLength()));
    // The cast gives null both for a missing object and for one that is not a map, so a service
    // object cannot be destroyed by this request.
    map = dynamic_cast<Map*>(object);
    if (map == nullptr) status = kErrNotFound;
  }
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return SendStatusMessage(status, request);
  }
  // Leaving the list also decides who destroys the map: of two requests for the same one, only the
  // first gets kErrNone. The result matters only while graphics are up; otherwise the map is
  // destroyed at once.
  const ErrorType listed = RemoveMapInstance(map);
  if (!GraphicsInitialised()) return map->Destroy(request);
  if (listed != kErrNone) {
    // Its destruction is already queued (or it lives on, held, outside the
    // frames): one destruction at a time.
    QELD_ERROR_LINE(listed);
    return SendStatusMessage(listed, request);
  }
  // Live graphics belong to the GL thread: the map, already out of the
  // frames, releases them there at the start of the next frame and is
  // destroyed right after (which replies).
  InputMessage* clone = request->Clone();
  if (clone == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return SendStatusMessage(kErrNoMemory, request);
  }
  // Held like a request's target until the task is done.
  map->HoldForRequest();
  // The task runs after this call has returned, so it works on its own copy of the request. The
  // second function deletes that copy, and the failure branch does so when nothing was queued.
  status = tasks_.Enqueue(
      [map, clone] {
        map->ReleaseGraphics();
        // The parent's reference is then the only one, as Destroy expects.
        map->ReleaseRequestHold();
        map->Destroy(clone);
        return true;
      },
      [clone] { delete clone; });
  if (status != kErrNone) {
    delete clone;
    map->ReleaseRequestHold();
    // Nothing drew it since it left the list; it goes back to it.
    AddMapInstance(map);
    QELD_ERROR_LINE(kErrNoMemory);
    return SendStatusMessage(kErrNoMemory, request);
  }
  // No reply has been sent yet; the queued Destroy answers through the cloned request.
  return kErrNone;
}

// The list holds plain pointers without references, so a map must be taken out before it is
// destroyed.
ErrorType RootObject::AddMapInstance(Map* map) {
  std::lock_guard<std::mutex> hold(maps_mutex_);
  maps_.push_back(map);
  return kErrNone;
}

ErrorType RootObject::RemoveMapInstance(Map* map) {
  std::lock_guard<std::mutex> hold(maps_mutex_);
  for (auto it = maps_.begin(); it != maps_.end(); ++it) {
    if (*it == map) {
      maps_.erase(it);
      return kErrNone;
    }
  }
  return kErrNotFound;
}

std::vector<Map*> RootObject::GetMaps() {
  std::lock_guard<std::mutex> hold(maps_mutex_);
  // The copy is complete before the lock is released, so callers can walk it while another thread
  // adds or removes maps.
  return maps_;
}

ErrorType RootObject::SetAsDebugConnection(InputMessage* request) {
  const uint32_t number = request->GetRequestNumber();
  // The transport gets the whole number, while the reply carries only the bits that
  // kRequestNumberMask keeps.
  messaging_->SetDebugConnection(number);
  OutputMessage* message = CreateMessage();
  if (message == nullptr) return kErrNoMemory;
  int status = message->PutInt32(static_cast<int32_t>(number & Messaging::kRequestNumberMask));
  if (status == kParseDone) status = message->PutRaw(",S,OK\n");
  if (status != kParseDone) {
    // An unsent message is still ours to delete. Once passed to SendMessage it is not touched
    // again.
    delete message;
    return PutResult(status);
  }
  return SendMessage(message);
}

ErrorType RootObject::GetTextureFormat(InputMessage* request) {
  const char* format = nullptr;
  {
    std::lock_guard<std::mutex> hold(texture_format_mutex_);
    // The format points to a string literal, so copying the pointer under the lock is enough and
    // the text can be read after it. It is null until graphics come up and again after their
    // release, which the client sees as kErrInvalidContext.
    format = GraphicsInitialised() ? texture_format_ : nullptr;
  }
  if (format == nullptr) return SendStatusMessage(kErrInvalidContext, request);
  OutputMessage* message = CreateStatusPrefix(kErrNone, request);
  if (message == nullptr) return SendStatusMessage(kErrNoMemory, request);
  int status = message->PutRaw(format);
  if (status == kParseDone) status = message->PutChar('\n');
  if (status != kParseDone) {
    // A reply that could not be completed is dropped whole and an error status goes out in its
    // place, so the client never gets half a line.
    delete message;
    return SendStatusMessage(PutResult(status), request);
  }
  return SendMessage(message);
}

// user_data is the root given to OsalTimerCreate. Going through Update takes the frame mutex, so a
// tick waits for a frame call in progress.
void RootObject::OnTimer(void* user_data) { static_cast<RootObject*>(user_data)->Update(); }

ErrorType RootObject::Update() {
  std::lock_guard<std::mutex> frame(frame_mutex_);
  return UpdateLocked();
}

// The caller holds frame_mutex_. Tasks therefore run under it and must not call Update, Render,
// InitGraphics or ReleaseGraphics, which would lock it again.
ErrorType RootObject::UpdateLocked() {
  const uint64_t start = NowMicroseconds();
  // Tasks run before the listeners, so the listeners see their effects in the same frame.
  tasks_.ExecuteTasks();
  ErrorType error_ck = kErrNone;
  {
    std::lock_guard<std::mutex> hold(display_link_mutex_);
    // The first listener to fail ends the round: those registered after it miss this frame, and
    // its error is returned. A listener must not register or unregister from inside its Update,
    // since the mutex is held here.
    for (DisplayLinkInterface* listener : display_links_) {
      error_ck = listener->Update();
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        break;
      }
    }
  }
  // The division drops the remainder, so 1999 microseconds are shown as 1 ms and anything under
  // 1000 as 0.
  QELD_TRACE("qeld", "Update took %llu ms \n",
             static_cast<unsigned long long>((NowMicroseconds() - start) / 1000));
  return error_ck;
}

ErrorType RootObject::Render() {
  std::lock_guard<std::mutex> frame(frame_mutex_);
  const uint64_t start = NowMicroseconds();
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  ErrorType error_ck = kErrNone;
  if (engine != nullptr && engine->IsInitialised()) {
    const std::vector<Map*> maps = GetMaps();
    // All maps are updated before the first is drawn. One failed update skips BeginRendering and
    // all drawing in this frame.
    for (Map* map : maps) {
      error_ck = map->Update();
      if (error_ck != kErrNone) break;
    }
    if (error_ck == kErrNone) error_ck = engine->BeginRendering();
    for (size_t i = 0; error_ck == kErrNone && i < maps.size(); ++i) error_ck = maps[i]->Render();
    ErrorType end_ck = engine->EndRendering();
    // The earliest error is the one returned; that of EndRendering counts only when everything
    // before it succeeded.
    if (error_ck == kErrNone) error_ck = end_ck;
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  }
  QELD_TRACE("qeld", "Render took %llu ms \n",
             static_cast<unsigned long long>((NowMicroseconds() - start) / 1000));
  return error_ck;
}

ErrorType RootObject::InitGraphics() {
  std::lock_guard<std::mutex> frame(frame_mutex_);
  // Comes first because the extension queries and the maps below need a working engine. On failure
  // the texture format and the timer stay as they were.
  ErrorType error_ck = GetProxy() != nullptr ? GetProxy()->InitGraphics() : kErrNotInitialized;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  {
    RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
    std::lock_guard<std::mutex> hold(texture_format_mutex_);
    // The order sets the preference: a GPU that lists both extensions gets "pvrtc2", and one with
    // neither gets "pvrtc8888".
    if (engine != nullptr && engine->IsExtensionSupported("GL_IMG_texture_compression_pvrtc")) {
      texture_format_ = "pvrtc2";
    } else if (engine != nullptr && engine->IsExtensionSupported("GL_AMD_compressed_ATC_texture")) {
      texture_format_ = "atitc";
    } else {
      texture_format_ = "pvrtc8888";
    }
  }
  // Brings up maps created while there were no graphics as well as those kept through a release. A
  // failing map ends the call before the timer is stopped, so Update keeps running from it.
  for (Map* map : GetMaps()) {
    error_ck = map->InitGraphics();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // The timer runs only after a release of graphics; the first
  // initialisation finds it stopped, which is no failure.
  if (timer_running_) {
    OsalTimerStop(timer_);
    timer_running_ = false;
  }
  return kErrNone;
}

ErrorType RootObject::ReleaseGraphics() {
  std::lock_guard<std::mutex> frame(frame_mutex_);
  // Runs the queued map set-ups and destructions while the GL surface still exists. The maps then
  // release their graphics before the proxy does, the reverse of InitGraphics.
  tasks_.ExecuteTasks();
  for (Map* map : GetMaps()) map->ReleaseGraphics();
  if (GetProxy() != nullptr) GetProxy()->ReleaseGraphics();
  {
    std::lock_guard<std::mutex> hold(texture_format_mutex_);
    texture_format_ = nullptr;
  }
  // A running timer means a second release without an InitGraphics between them. The test keeps
  // the timer from being started twice, and the call returns an error although the graphics are
  // released by then.
  if (timer_running_ || OsalTimerStart(timer_, kUpdateTimerPeriodMs, 1) != 0) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  timer_running_ = true;
  return kErrNone;
}

void RootObject::Destruct() {
  {
    // The lock ends with this block, so an Update already begun by the timer can get the mutex and
    // finish while the rest is taken down.
    std::lock_guard<std::mutex> frame(frame_mutex_);
    tasks_.ExecuteTasks();
  }
  if (message_log_ != nullptr) {
    std::fclose(message_log_);
    message_log_ = nullptr;
  }
  if (timer_ != nullptr) OsalTimerStop(timer_);
  timer_running_ = false;
  // The pointer is kept and the destructor calls Stop again, so Stop has to accept a second call.
  if (messaging_ != nullptr) messaging_->Stop();
  {
    std::lock_guard<std::mutex> hold(maps_mutex_);
    maps_.clear();
  }
  // Left to the end, so that the objects below go only after the tasks have run and the timer and
  // transport have been told to stop.
  AbstractManagedObject::Destruct();
}

ErrorType RootObject::RegisterDisplayLinkListener(DisplayLinkInterface* listener) {
  std::lock_guard<std::mutex> hold(display_link_mutex_);
  // A listener listed twice would run twice in each frame. The list holds a plain pointer, so a
  // listener has to unregister before it is destroyed.
  for (DisplayLinkInterface* listed : display_links_) {
    if (listed == listener) return kErrAlreadyExists;
  }
  display_links_.push_back(listener);
  return kErrNone;
}

ErrorType RootObject::UnregisterDisplayLinkListener(DisplayLinkInterface* listener) {
  // Update holds this mutex while the listeners run, so this call waits for a round in progress.
  // Once it returns, the listener is not called again.
  std::lock_guard<std::mutex> hold(display_link_mutex_);
  for (auto it = display_links_.begin(); it != display_links_.end(); ++it) {
    if (*it == listener) {
      display_links_.erase(it);
      return kErrNone;
    }
  }
  return kErrNotFound;
}

}  // namespace api
}  // namespace libqeld
