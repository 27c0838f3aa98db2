// This build carries no font server: Construct answers kErrNotSupported.
#include "libqeld/graphics/text/font_server.h"

namespace libqeld {
namespace graphics {
namespace text {

FontServer::FontServer() = default;
FontServer::~FontServer() = default;

ErrorType FontServer::Construct() { return kErrNotSupported; }

}  // namespace text
}  // namespace graphics
}  // namespace libqeld
