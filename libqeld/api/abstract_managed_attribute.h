// AbstractManagedAttribute: one named value of a managed object that clients
// read with "Get" and change with "Set". A change is two-phase: the request's
// text is read into a pending value (StartAttributeChange), which is then
// either committed or cancelled, so that a "Set" whose last value does not
// parse leaves every attribute as it was.
//
// Owner: the attribute is a member of its managed object, which keeps it in
// its attribute map by name (not owned there).
//
// Threads: those of the owning object's state (one at a time).
#ifndef LIBQELD_API_ABSTRACT_MANAGED_ATTRIBUTE_H_
#define LIBQELD_API_ABSTRACT_MANAGED_ATTRIBUTE_H_

#include "libqeld/base/error_type.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace api {

class AbstractManagedObject;
class InputMessage;
class OutputMessage;

class AbstractManagedAttribute : public libcommon::base::Base<> {
 public:
  AbstractManagedAttribute() = default;
  virtual ~AbstractManagedAttribute() = default;
  AbstractManagedAttribute(const AbstractManagedAttribute&) = delete;
  AbstractManagedAttribute& operator=(const AbstractManagedAttribute&) = delete;

  // Stores owner and name and registers with the owner; kErrArgument without
  // either, the owner's registration error (kErrAlreadyExists) otherwise.
  ErrorType Construct(AbstractManagedObject* owner, const char* name);

  // Reads a value at the request's read position into the pending value.
  virtual ErrorType StartAttributeChange(InputMessage* request) = 0;
  // Pending value := current value.
  virtual void CancelChange() = 0;
  // Current value := pending value.
  virtual void CommitChange() = 0;
  // Writes the current value.
  virtual ErrorType GetValue(OutputMessage* message) = 0;
  virtual bool IsChangePending() const = 0;

  const libutils::VornString<>& GetName() const { return name_; }
  AbstractManagedObject* GetOwner() const { return owner_; }

 private:
  libutils::VornString<> name_;
  AbstractManagedObject* owner_ = nullptr;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_ABSTRACT_MANAGED_ATTRIBUTE_H_
