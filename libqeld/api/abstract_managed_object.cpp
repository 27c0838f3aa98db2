/*
 * Links managed objects into a tree and carries their attribute changes and replies. Construct
 * registers the path first and joins the parent after; the destructor undoes both and then lets go
 * of the children. Replies are built by a Create method, which gives null on failure, and handed
 * to SendMessage, which takes them over. An attribute change goes through BeginAttributeChange,
 * then either a commit that calls OnAttributeChanged or a cancel that does not.
 */
#include "libqeld/api/abstract_managed_object.h"

#include <algorithm>

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/input_message.h"
#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/messaging.h"
#include "libqeld/api/reply_lines.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

ErrorType PutResult(int parse_status) {
  switch (parse_status) {
    case libcommon::parsing::kParseDone:
      return kErrNone;
    case libcommon::parsing::kParseNoMemory:
      return kErrNoMemory;
    case libcommon::parsing::kParseNothing:
      return kErrEmpty;
    // Takes kParseMalformed and also unknown values, unlike ParseStatusToError: a status of 7
    // gives kErrSyntax here and kErrGeneral there.
    default:
      return kErrSyntax;
  }
}

ErrorType AbstractManagedAttribute::Construct(AbstractManagedObject* owner, const char* name) {
  if (owner == nullptr || name == nullptr || name[0] == '\0') {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // The name must be in place before RegisterAttribute: the owner's map uses the address of name_
  // as its key and compares the text behind it.
  if (!name_.Assign(name)) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  owner_ = owner;
  ErrorType error_ck = owner->RegisterAttribute(this);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

AbstractManagedObject::AbstractManagedObject() { AddRef(); }

AbstractManagedObject::~AbstractManagedObject() {
  if (parent_ != nullptr) {
    parent_->Unregister(std::string(name_.GetText(), name_.GetByteLength()));
    parent_->RemoveChild(this);
  }
  std::vector<AbstractManagedObject*> children;
  {
    std::lock_guard<std::mutex> hold(children_mutex_);
    // The list is taken out under the lock and walked without it, since a child's Release below
    // may run its whole destructor.
    children.swap(children_);
  }
  for (AbstractManagedObject* child : children) {
    // A child may outlive this object (a queued task or a listener still
    // holds it): its paths go now, while the chain of parents is whole, and
    // it forgets this object so that its own destruction does not call it.
    child->UnregisterTree();
    child->parent_ = nullptr;
    if (!child->parent_reference_released_.load(std::memory_order_acquire)) child->Release();
  }
}

void AbstractManagedObject::UnregisterTree() {
  std::vector<AbstractManagedObject*> children;
  {
    std::lock_guard<std::mutex> hold(children_mutex_);
    // Works on a copy, so this mutex is not held while the recursion goes down to the children and
    // Withdraw goes up through the parents.
    children = children_;
  }
  for (AbstractManagedObject* child : children) child->UnregisterTree();
  Withdraw();
}

ErrorType AbstractManagedObject::Construct(AbstractManagedObject* parent, const char* name) {
  libutils::VornString<> text;
  if (name == nullptr || !text.Assign(name)) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return Construct(parent, text);
}

ErrorType AbstractManagedObject::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) {
  // An object without a parent gets no name, path or transport here; its transport has to come
  // through SetTransport.
  if (parent == nullptr) return kErrNone;
  // Comes before parent_ is set: if the name is taken, parent_ stays null, and the destructor of
  // the refused object does not unregister the path of the object that holds the name.
  ErrorType error_ck = parent->Register(this, std::string(name.GetText(), name.GetByteLength()));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (!name_.Assign(name.GetText(), name.GetByteLength())) {
    // The path is registered but parent_ is still null, so the destructor would not remove it; it
    // has to be undone here.
    parent->Unregister(std::string(name.GetText(), name.GetByteLength()));
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  parent_ = parent;
  {
    std::lock_guard<std::mutex> hold(parent->children_mutex_);
    parent->children_.push_back(this);
  }
  // Taken once: a later SetTransport on the parent does not reach objects constructed before it.
  transport_ = parent->transport_;
  return kErrNone;
}

void AbstractManagedObject::Destruct() {
  destructed_.store(true, std::memory_order_release);
  std::vector<AbstractManagedObject*> children;
  {
    std::lock_guard<std::mutex> hold(children_mutex_);
    children = children_;
  }
  for (AbstractManagedObject* child : children) child->Destruct();
}

// Each level puts its name in front: for c under b under a under the root, b gets "c" and passes
// on "b.c", and a passes "a.b.c" to the root. An object without a parent ends the climb with
// kErrNone unless it overrides this.
ErrorType AbstractManagedObject::Register(AbstractManagedObject* object, const std::string& path) {
  if (parent_ == nullptr) return kErrNone;
  return parent_->Register(object, std::string(name_.GetText(), name_.GetByteLength()) + "." + path);
}

ErrorType AbstractManagedObject::Unregister(const std::string& path) {
  if (parent_ == nullptr) return kErrNone;
  return parent_->Unregister(std::string(name_.GetText(), name_.GetByteLength()) + "." + path);
}

void AbstractManagedObject::ReleaseParentReference() {
  // Set before the release: the release may be the last and free the object.
  if (parent_reference_released_.exchange(true, std::memory_order_acq_rel)) return;
  Release();
}

void AbstractManagedObject::Withdraw() {
  if (parent_ != nullptr) parent_->Unregister(std::string(name_.GetText(), name_.GetByteLength()));
}

void AbstractManagedObject::RemoveChild(AbstractManagedObject* child) {
  std::lock_guard<std::mutex> hold(children_mutex_);
  children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

size_t AbstractManagedObject::GetChildCount() {
  std::lock_guard<std::mutex> hold(children_mutex_);
  return children_.size();
}

ErrorType AbstractManagedObject::SendWritten(OutputMessage* message, int parse_status) {
  ErrorType error_ck = message != nullptr ? PutResult(parse_status) : kErrNoMemory;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    delete message;
    return error_ck;
  }
  return SendMessage(message);
}

OutputMessage* AbstractManagedObject::CreateMessage() {
  if (transport_ == nullptr) {
    QELD_TRACE("Messaging", "Messaging object does not exist");
    return nullptr;
  }
  return transport_->CreateMessage();
}

// Callers give the message up with this call, even when it fails: without a transport it is
// deleted at once.
ErrorType AbstractManagedObject::SendMessage(OutputMessage* message) {
  if (transport_ == nullptr) {
    delete message;
    return kErrNotInitialized;
  }
  OutputMessagePtr shared;
  ErrorType error_ck = shared.Reset(message);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return transport_->SendMessage(shared);
}

ErrorType AbstractManagedObject::SendStatusMessage(ErrorType status, InputMessage* request) {
  return SendStatusMessageForId(status, request->GetRequestNumber());
}

ErrorType AbstractManagedObject::SendStatusMessageForId(ErrorType status, uint32_t number) {
  // Asked first because the builder below answers null both for a missing transport and for lack
  // of memory; this keeps the two errors apart.
  if (transport_ == nullptr) return kErrNotInitialized;
  OutputMessage* message = CreateStatusReplyForId(status, number);
  if (message == nullptr) return kErrNoMemory;
  return SendMessage(message);
}

namespace {

// The message, or null (and the message deleted) when writing failed.
OutputMessage* Written(OutputMessage* message, int status) {
  if (status == libcommon::parsing::kParseDone) return message;
  delete message;
  return nullptr;
}

}  // namespace

OutputMessage* AbstractManagedObject::CreateStatusReply(ErrorType status, InputMessage* request) {
  return CreateStatusReplyForId(status, request->GetRequestNumber());
}

OutputMessage* AbstractManagedObject::CreateStatusReplyForId(ErrorType status, uint32_t number) {
  OutputMessage* message = CreateMessage();
  // PutStatusReply runs while the arguments are evaluated, so Written gets the finished status and
  // either hands the message on or deletes it. The other builders work the same way.
  return message == nullptr ? nullptr : Written(message, PutStatusReply(message, status, number));
}

OutputMessage* AbstractManagedObject::CreateStatusPrefix(ErrorType status, InputMessage* request) {
  return CreateStatusPrefixForId(status, request->GetRequestNumber());
}

OutputMessage* AbstractManagedObject::CreateStatusPrefixForId(ErrorType status, uint32_t number) {
  OutputMessage* message = CreateMessage();
  return message == nullptr ? nullptr : Written(message, PutStatusPrefix(message, status, number));
}

OutputMessage* AbstractManagedObject::CreateStatusHeader(ErrorType status, uint32_t number) {
  OutputMessage* message = CreateMessage();
  return message == nullptr ? nullptr : Written(message, PutStatusHeader(message, status, number));
}

OutputMessage* AbstractManagedObject::CreateDataHeader(uint32_t number) {
  OutputMessage* message = CreateMessage();
  return message == nullptr ? nullptr : Written(message, PutDataHeader(message, number));
}

AbstractManagedAttribute* AbstractManagedObject::FindAttribute(const libutils::VornString<>& name) {
  auto found = attributes_.find(&name);
  return found == attributes_.end() ? nullptr : found->second;
}

ErrorType AbstractManagedObject::RegisterAttribute(AbstractManagedAttribute* attribute) {
  if (attribute == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // emplace leaves an existing entry alone, so on a duplicate name the first attribute stays
  // registered. The key points into the attribute, which must therefore outlive every lookup.
  if (!attributes_.emplace(&attribute->GetName(), attribute).second) {
    QELD_ERROR_LINE(kErrAlreadyExists);
    return kErrAlreadyExists;
  }
  return kErrNone;
}

ErrorType AbstractManagedObject::UnregisterAttribute(AbstractManagedAttribute* attribute) {
  if (attribute == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  auto found = attributes_.find(&attribute->GetName());
  // An attribute refused as a duplicate shares its name with the registered one; comparing the
  // pointers keeps it from removing the other's entry.
  if (found == attributes_.end() || found->second != attribute) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  attributes_.erase(found);
  return kErrNone;
}

ErrorType AbstractManagedObject::GetAttributeValue(const libutils::VornString<>& name, OutputMessage* message) {
  AbstractManagedAttribute* attribute = FindAttribute(name);
  if (attribute == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  return attribute->GetValue(message);
}

ErrorType AbstractManagedObject::BeginAttributeChange(const libutils::VornString<>& name, InputMessage* request) {
  AbstractManagedAttribute* attribute = FindAttribute(name);
  if (attribute == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  return attribute->StartAttributeChange(request);
}

ErrorType AbstractManagedObject::CommitAttributeChange(const libutils::VornString<>& name) {
  AbstractManagedAttribute* attribute = FindAttribute(name);
  if (attribute == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  attribute->CommitChange();
  // The value has already changed when the hook runs, so an error from it is returned but does not
  // bring back the old value.
  return OnAttributeChanged(attribute);
}

ErrorType AbstractManagedObject::ChangeAttribute(const libutils::VornString<>& name, InputMessage* request) {
  ErrorType error_ck = BeginAttributeChange(name, request);
  if (error_ck != kErrNone) return error_ck;
  return CommitAttributeChange(name);
}

ErrorType AbstractManagedObject::CommitAllAttributeChanges() {
  // Goes in name order, not that of the request, and stops at the first hook error: with a, b and
  // c pending and an error at b, a and b are committed and c is still pending.
  for (auto& entry : attributes_) {
    AbstractManagedAttribute* attribute = entry.second;
    if (!attribute->IsChangePending()) continue;
    attribute->CommitChange();
    ErrorType error_ck = OnAttributeChanged(attribute);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

void AbstractManagedObject::CancelAllAttributeChanges() {
  for (auto& entry : attributes_) {
    if (entry.second->IsChangePending()) entry.second->CancelChange();
  }
}

}  // namespace api
}  // namespace libqeld
