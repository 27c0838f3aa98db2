// Environment: the service object "Environment". It loads the three fonts
// map text is drawn with ("LoadFonts") and tells the versions of the data
// formats the engine reads ("GetFilesVersions"). No attributes, no state.
//
// Owner: the root (children list). Threads: the network thread.
#ifndef LIBQELD_API_ENVIRONMENT_H_
#define LIBQELD_API_ENVIRONMENT_H_

#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/proxy/environment_proxy.h"

namespace libqeld {
namespace api {

class Environment : public ProxyManagedObject<proxy::EnvironmentProxy, Environment> {
 public:
  // The format versions the engine reads, fixed.
  static constexpr uint32_t kVersionMajor = 3;
  static constexpr uint32_t kVersionMinor = 4;

  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) override;
  using ProxyManagedObject::Construct;

  ErrorType LoadFonts(InputMessage* request);
  ErrorType GetFilesVersions(InputMessage* request);
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_ENVIRONMENT_H_
