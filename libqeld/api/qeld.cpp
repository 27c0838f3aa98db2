// The engine's handle on the API tree: every call goes to the RootObject,
// which is made by Construct and released by the destructor.
#include "libqeld/api/qeld.h"

#include <new>

#include "libqeld/api/qeld_root.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

Qeld::Qeld() = default;

Qeld::~Qeld() {
  // The handle gives up its own reference instead of deleting the object. Destruct is not called
  // from here, so the shutdown has to call it first.
  if (root_ != nullptr) root_->Release();
  root_ = nullptr;
}

ErrorType Qeld::Construct(AbstractManagedObject* /*parent*/, const libutils::VornString<>& /*name*/,
                          MessageCallback callback, const char* data_path) {
  // root_ is set before its Construct runs and stays set when that fails, so a second call is
  // refused even after a failed first one.
  if (root_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  root_ = new RootObject();
  if (root_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = root_->Construct(callback, data_path);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType Qeld::StartCommunication(uint32_t port) {
  // The range check has to come before the cast: 65616 would otherwise be cut to 16 bits and open
  // port 80. Without a root this call returns kErrArgument, where the calls below it return
  // kErrNotInitialized.
  if (root_ == nullptr || port > 0xFFFFu) return kErrArgument;
  return root_->StartCommunication(static_cast<uint16_t>(port));
}

ErrorType Qeld::LogMessage(const char* text, uint32_t length) {
  return root_ != nullptr ? root_->LogMessage(text, length) : kErrNone;
}

ErrorType Qeld::ProcessMessage(InputMessage* request) {
  return root_ != nullptr ? root_->ProcessMessage(request) : kErrNotInitialized;
}

ErrorType Qeld::InitGraphics() { return root_ != nullptr ? root_->InitGraphics() : kErrNotInitialized; }
ErrorType Qeld::ReleaseGraphics() { return root_ != nullptr ? root_->ReleaseGraphics() : kErrNotInitialized; }
ErrorType Qeld::Update() { return root_ != nullptr ? root_->Update() : kErrNotInitialized; }
ErrorType Qeld::Render() { return root_ != nullptr ? root_->Render() : kErrNotInitialized; }

container::TaskQueue* Qeld::GetTaskQueue() const {
  return root_ != nullptr ? root_->GetTaskQueue() : nullptr;
}

void Qeld::Destruct() {
  // root_ is kept, so calls made after this still reach the object until the destructor runs.
  if (root_ != nullptr) root_->Destruct();
}

}  // namespace api
}  // namespace libqeld
