#include "libqeld/proxy/environment_proxy.h"

#include <sys/stat.h>

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/text/font_server.h"

namespace libqeld {
namespace proxy {

bool IsRegularFile(const char* path) {
  struct stat info;
  return path != nullptr && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

ErrorType EnvironmentProxy::LoadFontSlot(uint32_t slot, const char* path) {
  // A FIFO would block the network thread and a directory is no font.
  if (!IsRegularFile(path)) {
    QELD_ERROR_LINE(kErrFontInvalid);
    return kErrFontInvalid;
  }
  graphics::text::FontServer* server = graphics::text::FontServer::GetInstance();
  if (server == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  return server->LoadFont(slot, path);
}

}  // namespace proxy
}  // namespace libqeld
