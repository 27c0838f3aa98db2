// FontServer: the process-wide font server that rasterises map text. The
// engine start creates it (GetInstance), constructs it once, and the engine
// shutdown destroys it (DestroyInstance), which returns its memory through the
// memory manager (Base).
//
// The constructor, destructor and Construct come from the implementation the
// deliverable links; the holder below is shared by every implementation.
//
// Threads: GetInstance and DestroyInstance on the thread that starts and
// stops the engine; the server is used on the GL thread.
#ifndef LIBQELD_GRAPHICS_TEXT_FONT_SERVER_H_
#define LIBQELD_GRAPHICS_TEXT_FONT_SERVER_H_

#include "libqeld/base/error_type.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace graphics {
namespace text {

class FontServer : public libcommon::base::Base<> {
 public:
  // The server, created empty on first use; null when the memory manager
  // refuses it.
  static FontServer* GetInstance() {
    if (instance_ == nullptr) instance_ = new FontServer();
    return instance_;
  }
  static bool HasInstance() { return instance_ != nullptr; }
  // Destroys the server when there is one and empties the holder.
  static void DestroyInstance() {
    FontServer* server = instance_;
    instance_ = nullptr;
    delete server;
  }

  FontServer();
  ~FontServer();
  FontServer(const FontServer&) = delete;
  FontServer& operator=(const FontServer&) = delete;

  // Sets the server up: kErrAlreadyConstructed on a second call,
  // kErrNoMemory, or kErrNotSupported when the build carries no font server.
  ErrorType Construct();

 private:
  static inline FontServer* instance_ = nullptr;
};

}  // namespace text
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_TEXT_FONT_SERVER_H_
