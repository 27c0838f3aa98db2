// AbstractManagedObject: every object a client can address. Objects form a
// tree under the root object; each registers its dotted instance path with
// the root (through its parent), keeps its attributes by name, and sends its
// replies through the transport it takes from its parent.
//
// Life: reference counted (atomically: a request's target is held from its
// lookup until its handler ends, on whichever thread that runs). The first
// reference belongs to the parent, which releases it when it is destroyed,
// unless the object gave it up before (ReleaseParentReference: destroyed on
// its own); other holders AddRef and Release. Destruction unregisters the path, leaves
// the parent's children and releases the children.
//
// Threads: construction and destruction on the thread that owns the tree
// (the network thread); the children list is guarded by the object's mutex
// because a parent's destruction and a child's may meet on the GL thread.
// Attribute maps hold no lock: a class keeps its state on one thread.
#ifndef LIBQELD_API_ABSTRACT_MANAGED_OBJECT_H_
#define LIBQELD_API_ABSTRACT_MANAGED_OBJECT_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "libqeld/api/abstract_managed_attribute.h"
#include "libqeld/api/output_message.h"
#include "libqeld/base/error_type.h"
#include "libqeld/base/rc_base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace api {

class InputMessage;
class Messaging;

class AbstractManagedObject : public base::RcBase<true> {
 public:
  // Count 1: the parent's (or the singleton holder's) reference.
  AbstractManagedObject();
  // Unregisters the path, leaves the parent, releases every child.
  ~AbstractManagedObject() override;

  // Registers under the parent (when one is given) as `name`, joins its
  // children and takes its transport. Failures are returned after an error
  // line; a duplicate name leaves the object out of the parent's children.
  virtual ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name);
  ErrorType Construct(AbstractManagedObject* parent, const char* name);
  // Stops the object's work before its destruction: every child's Destruct.
  virtual void Destruct();
  // Whether Destruct has run: work queued for the object before (a
  // redirected request) finds it stopped and must not run on it.
  bool IsDestructed() const { return destructed_.load(std::memory_order_acquire); }
  // Drops the parent's reference before the parent goes (the object was
  // destroyed on its own while others still hold it): the parent's
  // destructor then leaves it to those holders instead of releasing it a
  // second time.
  void ReleaseParentReference();
  virtual ErrorType OnDestruct() { return kErrNone; }
  // The base knows no operation.
  virtual ErrorType InvokeOperation(const char* /*operation*/, InputMessage* /*request*/) { return kErrNone; }
  // Forwards "<name>.<path>" to the parent; nothing without one.
  virtual ErrorType Register(AbstractManagedObject* object, const std::string& path);
  virtual ErrorType Unregister(const std::string& path);
  // Takes the object's own path out of the registry (the destructor would);
  // the object stays its parent's child.
  void Withdraw();
  // Withdraw for this object and every descendant.
  void UnregisterTree();

  ErrorType SendMessage(OutputMessage* message);
  ErrorType SendStatusMessage(ErrorType status, InputMessage* request);
  ErrorType SendStatusMessageForId(ErrorType status, uint32_t number);
  // Sends `message` when its writing ended with `parse_status` done; else
  // writes an error line, deletes it and answers the failure.
  ErrorType SendWritten(OutputMessage* message, int parse_status);
  // Reply builders; null when no message can be made (no transport, no
  // memory).
  OutputMessage* CreateMessage();
  OutputMessage* CreateStatusReply(ErrorType status, InputMessage* request);
  OutputMessage* CreateStatusReplyForId(ErrorType status, uint32_t number);
  OutputMessage* CreateStatusPrefix(ErrorType status, InputMessage* request);
  OutputMessage* CreateStatusPrefixForId(ErrorType status, uint32_t number);
  OutputMessage* CreateStatusHeader(ErrorType status, uint32_t number);
  OutputMessage* CreateDataHeader(uint32_t number);
  // Called after each committed attribute change.
  virtual ErrorType OnAttributeChanged(AbstractManagedAttribute* /*attribute*/) { return kErrNone; }

  // The attribute registry.
  ErrorType RegisterAttribute(AbstractManagedAttribute* attribute);
  ErrorType UnregisterAttribute(AbstractManagedAttribute* attribute);
  ErrorType GetAttributeValue(const libutils::VornString<>& name, OutputMessage* message);
  ErrorType BeginAttributeChange(const libutils::VornString<>& name, InputMessage* request);
  ErrorType CommitAttributeChange(const libutils::VornString<>& name);
  ErrorType ChangeAttribute(const libutils::VornString<>& name, InputMessage* request);
  ErrorType CommitAllAttributeChanges();
  void CancelAllAttributeChanges();

  const libutils::VornString<>& GetName() const { return name_; }
  AbstractManagedObject* GetParent() const { return parent_; }
  Messaging* GetTransport() const { return transport_; }
  void SetTransport(Messaging* transport) { transport_ = transport; }
  size_t GetChildCount();

  // A request's hold on its target, from the lookup until its handler (or
  // redirected task) ends: one reference, counted apart so that Destroy can
  // tell the caller's hold from other holders.
  void HoldForRequest() {
    AddRef();
    request_holds_.fetch_add(1, std::memory_order_acq_rel);
  }
  void ReleaseRequestHold() {
    request_holds_.fetch_sub(1, std::memory_order_acq_rel);
    Release();
  }
  int32_t GetRequestHolds() const { return request_holds_.load(std::memory_order_acquire); }

 private:
  struct NameLess {
    bool operator()(const libutils::VornString<>* a, const libutils::VornString<>* b) const {
      return a->Compare(*b) < 0;
    }
  };
  AbstractManagedAttribute* FindAttribute(const libutils::VornString<>& name);
  void RemoveChild(AbstractManagedObject* child);

  libutils::VornString<> name_;
  AbstractManagedObject* parent_ = nullptr;  // not counted
  Messaging* transport_ = nullptr;
  // Keyed by the attribute's own name; the attributes are members.
  std::map<const libutils::VornString<>*, AbstractManagedAttribute*, NameLess> attributes_;
  std::mutex children_mutex_;
  std::vector<AbstractManagedObject*> children_;  // construction order, one reference each
  std::atomic<int32_t> request_holds_{0};
  std::atomic<bool> destructed_{false};
  std::atomic<bool> parent_reference_released_{false};
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_ABSTRACT_MANAGED_OBJECT_H_
