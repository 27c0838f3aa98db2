// This build carries no API root object: every operation that would have to
// do work answers kErrNotSupported, and no transport is ever opened.
#include "libqeld/api/qeld.h"

namespace libqeld {
namespace api {

Qeld::Qeld() = default;
Qeld::~Qeld() = default;

ErrorType Qeld::Construct(AbstractManagedObject* /*parent*/, const libutils::VornString<>& /*name*/,
                          MessageCallback /*callback*/, const char* /*data_path*/) {
  return kErrNotSupported;
}

ErrorType Qeld::StartCommunication(uint32_t /*port*/) { return kErrNotSupported; }

// No log is ever open.
ErrorType Qeld::LogMessage(const char* /*text*/, uint32_t /*length*/) { return kErrNone; }

ErrorType Qeld::ProcessMessage(InputMessage* /*request*/) { return kErrNotSupported; }
ErrorType Qeld::InitGraphics() { return kErrNotSupported; }
ErrorType Qeld::ReleaseGraphics() { return kErrNotSupported; }
ErrorType Qeld::Update() { return kErrNotSupported; }
ErrorType Qeld::Render() { return kErrNotSupported; }

void Qeld::Destruct() {}

}  // namespace api
}  // namespace libqeld
