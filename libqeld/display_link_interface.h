// DisplayLinkInterface: what runs once per frame on the GL thread (the root
// object calls every registered listener's Update); NativeGraphicsInterface
// adds the graphics life cycle of an object that draws. The registry of
// display-link listeners (the root API object) is reached through
// DisplayLinkRegistryInterface, so the listeners need not know the root.
#ifndef LIBQELD_DISPLAY_LINK_INTERFACE_H_
#define LIBQELD_DISPLAY_LINK_INTERFACE_H_

#include "libqeld/base/error_type.h"

namespace libqeld {

class DisplayLinkInterface {
 public:
  virtual ~DisplayLinkInterface() = default;
  virtual ErrorType Update() = 0;
};

class NativeGraphicsInterface : public DisplayLinkInterface {
 public:
  ~NativeGraphicsInterface() override = default;
  virtual ErrorType ReleaseGraphics() = 0;
  virtual ErrorType Render() = 0;
  virtual ErrorType InitGraphics() = 0;
};

class DisplayLinkRegistryInterface {
 public:
  virtual ~DisplayLinkRegistryInterface() = default;
  // kErrAlreadyExists when the listener is registered already.
  virtual ErrorType RegisterDisplayLinkListener(DisplayLinkInterface* listener) = 0;
  virtual ErrorType UnregisterDisplayLinkListener(DisplayLinkInterface* listener) = 0;
};

}  // namespace libqeld

#endif  // LIBQELD_DISPLAY_LINK_INTERFACE_H_
