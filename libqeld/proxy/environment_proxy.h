// EnvironmentProxy: loads the three fonts map text is drawn with into the
// font server's slots. Only client paths naming regular files are opened
// (read-only); anything else answers kErrFontInvalid, as a file that cannot
// be read does.
//
// Threads: the environment object's (the network thread).
#ifndef LIBQELD_PROXY_ENVIRONMENT_PROXY_H_
#define LIBQELD_PROXY_ENVIRONMENT_PROXY_H_

#include "libqeld/proxy/abstract_proxy.h"

namespace libqeld {
namespace proxy {

class EnvironmentProxy : public AbstractProxy {
 public:
  ErrorType LoadFontSlot0(const char* path) { return LoadFontSlot(0, path); }
  ErrorType LoadFontSlot1(const char* path) { return LoadFontSlot(1, path); }
  ErrorType LoadFontSlot2(const char* path) { return LoadFontSlot(2, path); }

 private:
  ErrorType LoadFontSlot(uint32_t slot, const char* path);
};

// True when `path` names a regular file (after following links).
bool IsRegularFile(const char* path);

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_ENVIRONMENT_PROXY_H_
