// ProxyManagedObject<P, T>: the base of every API class T. It gives T an
// operation table (name -> member handler, direct or redirected onto a task
// queue), the nine common operations ("Set", "Get" and seven that are
// accepted and never answered), "Destroy" for classes that export it, and
// T's engine-side proxy of class P, created by ConstructProxy and deleted
// with the object.
//
// Redirected operations run on the thread that executes the object's task
// queue (the root's GL-thread queue): the request is cloned, and the object
// is held from the posting of the task until the clone is freed.
//
// Threads: as AbstractManagedObject; the operation table is filled during
// Construct and only read afterwards.
#ifndef LIBQELD_API_PROXY_MANAGED_OBJECT_H_
#define LIBQELD_API_PROXY_MANAGED_OBJECT_H_

#include <cstring>
#include <map>
#include <new>
#include <string>

#include "libqeld/api/abstract_managed_object.h"
#include "libqeld/api/input_message.h"
#include "libqeld/api/managed_attribute.h"
#include "libqeld/container/task_queue.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"

namespace libqeld {
namespace api {

template <class P, class T>
class ProxyManagedObject : public AbstractManagedObject {
 public:
  using Handler = ErrorType (T::*)(InputMessage*);
  using RedirectFunction = ErrorType (ProxyManagedObject::*)(InputMessage*, Handler);

  struct OperationDefinition {
    Handler handler = nullptr;
    RedirectFunction redirect = nullptr;
  };

  ProxyManagedObject() = default;
  ~ProxyManagedObject() override { delete proxy_; }

  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) override {
    ErrorType error_ck = AbstractManagedObject::Construct(parent, name);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    static const struct {
      const char* name;
      Handler handler;
    } kCommon[] = {
        {"Set", &ProxyManagedObject::SetHandler},
        {"Get", &ProxyManagedObject::GetHandler},
        {"StartQueueing", &ProxyManagedObject::StartQueueingHandler},
        {"ExecQueue", &ProxyManagedObject::ExecQueueHandler},
        {"CancelQueueing", &ProxyManagedObject::CancelQueueingHandler},
        {"BindAttribute", &ProxyManagedObject::BindAttributeHandler},
        {"UnbindAttribute", &ProxyManagedObject::UnbindAttributeHandler},
        {"RegisterListener", &ProxyManagedObject::RegisterListenerHandler},
        {"UnregisterListener", &ProxyManagedObject::UnregisterListenerHandler},
    };
    for (const auto& row : kCommon) {
      error_ck = ExportOperation(row.name, row.handler);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    if (NeedsProxy()) {
      error_ck = ConstructProxy();
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    return kErrNone;
  }
  using AbstractManagedObject::Construct;

  virtual bool NeedsProxy() { return true; }
  virtual bool FindOperation(const char* name) { return operations_.count(name) != 0; }
  virtual RedirectFunction GetRedirect() { return nullptr; }

  virtual ErrorType Set(InputMessage* request) { return this->SendStatusMessage(SetAttributes(request), request); }

  // What "Set" does before its reply: reads the dictionary and commits it;
  // the result is the reply's code.
  ErrorType SetAttributes(InputMessage* request) {
    ErrorType status = request->ReadChar('{');
    if (status == kErrNone) {
      for (;;) {
        libutils::VornString<> name;
        if (request->ReadIdentifier(&name) != kErrNone) break;
        if (request->ReadChar(':') != kErrNone) break;
        status = BeginAttributeChange(name, request);
        if (status != kErrNone) {
          QELD_ERROR_LINE(status);
          CancelAllAttributeChanges();
          break;
        }
        if (request->ReadChar(',') != kErrNone) break;
      }
      if (status == kErrNone) status = CommitAllAttributeChanges();
    } else {
      QELD_ERROR_LINE(status);
    }
    return status;
  }

  virtual ErrorType Get(InputMessage* request) {
    OutputMessage* message = CreateStatusHeader(kErrNone, request->GetRequestNumber());
    if (message == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    libutils::VornString<> name;
    ErrorType error_ck = request->ReadChar('[');
    if (error_ck == kErrNone) error_ck = request->ReadIdentifier(&name);
    if (error_ck == kErrNone) error_ck = PutResult(message->PutChar(','));
    if (error_ck == kErrNone) error_ck = PutResult(message->PutChar('['));
    if (error_ck == kErrNone) error_ck = GetAttributeValue(name, message);
    while (error_ck == kErrNone && request->ReadChar(',') == kErrNone) {
      error_ck = request->ReadIdentifier(&name);
      if (error_ck == kErrNone) error_ck = PutResult(message->PutChar(','));
      if (error_ck == kErrNone) error_ck = GetAttributeValue(name, message);
    }
    if (error_ck == kErrNone) error_ck = request->ReadChar(']');
    if (error_ck == kErrNone) error_ck = PutResult(message->PutChar(']'));
    if (error_ck == kErrNone) error_ck = PutResult(message->PutChar('\n'));
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      delete message;
      return this->SendStatusMessage(error_ck, request);
    }
    return SendMessage(message);
  }

  // Accepted everywhere, never answered.
  virtual ErrorType StartQueueing(InputMessage*) { return kErrNone; }
  virtual ErrorType ExecQueue(InputMessage*) { return kErrNone; }
  virtual ErrorType CancelQueueing(InputMessage*) { return kErrNone; }
  virtual ErrorType BindAttribute(InputMessage*) { return kErrNone; }
  virtual ErrorType UnbindAttribute(InputMessage*) { return kErrNone; }
  virtual ErrorType RegisterListener(InputMessage*) { return kErrNone; }
  virtual ErrorType UnregisterListener(InputMessage*) { return kErrNone; }

  // Destructs and releases the object when the parent's reference is the
  // only one; kErrObjectInUse otherwise. The hold of the request being
  // handled (HoldForRequest) counts as the caller's.
  virtual ErrorType Destroy(InputMessage* request) {
    const int32_t callers = GetRequestHolds() > 0 ? 2 : 1;
    ErrorType status = GetReferenceCount() == callers ? kErrNone : kErrObjectInUse;
    if (status == kErrNone) {
      Destruct();
      // Its path goes before the reply: a request the client sends after
      // reading it finds no object.
      Withdraw();
    }
    if (request != nullptr) this->SendStatusMessage(status, request);
    if (status != kErrNone) return status;
    ReleaseParentReference();
    return kErrNone;
  }

  // Runs the named operation: kErrUnknownOperation (the root replies) when
  // it is not exported, else the handler's result (the handler replied).
  ErrorType InvokeOperation(const char* operation, InputMessage* request) override {
    QELD_TRACE("Messaging", "Handling operation [%s]", operation);
    auto found = operations_.find(operation);
    if (found == operations_.end()) {
      QELD_ERROR_LINE(kErrUnknownOperation);
      return kErrUnknownOperation;
    }
    const OperationDefinition& row = found->second;
    if (row.redirect != nullptr) return (this->*row.redirect)(request, row.handler);
    ErrorType error_ck = (static_cast<T*>(this)->*row.handler)(request);
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  ErrorType ExportOperation(const char* name, Handler handler) {
    return ExportOperation(name, handler, GetRedirect());
  }
  ErrorType ExportOperation(const char* name, Handler handler, RedirectFunction redirect) {
    OperationDefinition row;
    row.handler = handler;
    row.redirect = redirect;
    operations_[name] = row;
    return kErrNone;
  }

  ErrorType ConstructProxy() {
    P* proxy = new P();
    if (proxy == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    return AdoptProxy(proxy);
  }
  // Takes `proxy` (made and prepared by the class) and constructs it.
  ErrorType AdoptProxy(P* proxy) {
    proxy_ = proxy;
    return proxy->Construct(this);
  }

  // Posts the handler with a clone of the request onto the object's queue.
  ErrorType Redirect(InputMessage* request, Handler handler) {
    QELD_ASSERT_FATAL(queue_ != nullptr, "Redirect without a valid queue");
    InputMessage* clone = request->Clone();
    if (clone == nullptr) return this->SendStatusMessage(kErrNoMemory, request);
    HoldForRequest();
    T* self = static_cast<T*>(this);
    ErrorType error_ck = queue_->Enqueue(
        [self, clone, handler] {
          // Destroyed while the request waited (a layer whose map went with
          // it): the handler would work on what is gone.
          if (self->IsDestructed()) {
            self->SendStatusMessage(kErrNotConstructed, clone);
          } else {
            (self->*handler)(clone);
          }
          return true;
        },
        [self, clone] {
          DeleteMessage(clone);
          self->ReleaseRequestHold();
        });
    if (error_ck != kErrNone) {
      delete clone;
      ReleaseRequestHold();
      QELD_ERROR_LINE(kErrNoMemory);
      // The handler never runs: the client still gets its answer.
      this->SendStatusMessage(kErrNoMemory, request);
      return kErrNoMemory;
    }
    return kErrNone;
  }

  // Queues `work` on the object's queue with a reference on the object,
  // dropped when the task is done or destroyed unrun (so the work never
  // meets a freed object). kErrNotInitialized without a queue.
  ErrorType PostHeld(const container::AbstractTaskQueue::Work& work) {
    if (queue_ == nullptr) {
      QELD_ERROR_LINE(kErrNotInitialized);
      return kErrNotInitialized;
    }
    AddRef();
    ErrorType error_ck = queue_->Enqueue(work, [this] { Release(); });
    if (error_ck != kErrNone) {
      Release();
      QELD_ERROR_LINE(error_ck);
    }
    return error_ck;
  }

  // While graphics are live the handler runs on the GL thread between two
  // frames (Redirect); otherwise at once on the calling thread.
  ErrorType RedirectIfGraphicsActive(InputMessage* request, Handler handler) {
    if (GraphicsActive()) return Redirect(request, handler);
    ErrorType error_ck = (static_cast<T*>(this)->*handler)(request);
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  static bool GraphicsActive() {
    graphics::renderer::RenderingEngineInterface* engine =
        graphics::renderer::RenderingEngineInterface::GetInstance();
    return engine != nullptr && engine->IsInitialised();
  }

  static ErrorType DeleteMessage(InputMessage* request) {
    if (request == nullptr) return kErrArgument;
    delete request;
    return kErrNone;
  }

  P* GetProxy() const { return proxy_; }
  void SetQueue(container::TaskQueue* queue) { queue_ = queue; }
  container::TaskQueue* GetQueue() const { return queue_; }

 private:
  struct CStringLess {
    bool operator()(const std::string& a, const std::string& b) const { return a < b; }
  };
  // Bound so that a class overriding the virtual serves the name.
  ErrorType SetHandler(InputMessage* r) { return Set(r); }
  ErrorType GetHandler(InputMessage* r) { return Get(r); }
  ErrorType StartQueueingHandler(InputMessage* r) { return StartQueueing(r); }
  ErrorType ExecQueueHandler(InputMessage* r) { return ExecQueue(r); }
  ErrorType CancelQueueingHandler(InputMessage* r) { return CancelQueueing(r); }
  ErrorType BindAttributeHandler(InputMessage* r) { return BindAttribute(r); }
  ErrorType UnbindAttributeHandler(InputMessage* r) { return UnbindAttribute(r); }
  ErrorType RegisterListenerHandler(InputMessage* r) { return RegisterListener(r); }
  ErrorType UnregisterListenerHandler(InputMessage* r) { return UnregisterListener(r); }

  P* proxy_ = nullptr;
  // Byte order of the names.
  std::map<std::string, OperationDefinition, CStringLess> operations_;
  container::TaskQueue* queue_ = nullptr;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_PROXY_MANAGED_OBJECT_H_
