// AbstractLayer: what a map view (and a layer group) knows of any of its
// layers: the graphics life cycle, the visibility at a scale, product files,
// colour and density changes, and the item operations of picking,
// highlighting and boxing. It carries the layer's label class (layer type),
// the priority of its background work and its graphics state (0 never
// initialised, 1 initialised, 2 released), which InitGraphics and
// ReleaseGraphics set before they do anything else.
//
// Threads: the map view's (the GL thread whenever graphics are live).
#ifndef LIBQELD_API_ABSTRACT_LAYER_H_
#define LIBQELD_API_ABSTRACT_LAYER_H_

#include <cstdint>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/display_link_interface.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/products/listener_interface.h"

namespace libqeld {
namespace api {

class AbstractManagedObject;
class InputMessage;
class ItemIdentifier;

class AbstractLayer : public NativeGraphicsInterface, public products::ListenerInterface {
 public:
  static constexpr int32_t kGraphicsNone = 0;
  static constexpr int32_t kGraphicsInitialised = 1;
  static constexpr int32_t kGraphicsReleased = 2;
  // Layer types (label classes).
  static constexpr int32_t kTypePois = 1;
  static constexpr int32_t kTypeSettlements = 4;
  static constexpr int32_t kTypeStreetNames = 16;
  static constexpr int32_t kTypeRoute = 32;
  static constexpr int32_t kTypeWorldNames = 64;

  AbstractLayer(int32_t type, int32_t priority) : layer_type_(type), background_priority_(priority) {}
  ~AbstractLayer() override = default;

  ErrorType ReleaseGraphics() override {
    graphics_state_ = kGraphicsReleased;
    return kErrNone;
  }
  ErrorType InitGraphics() override {
    graphics_state_ = kGraphicsInitialised;
    return kErrNone;
  }
  virtual bool IsVisible(const float& scale) = 0;
  virtual bool AcceptsItemType(uint32_t type) = 0;
  // Appends the items under the screen point (the caller owns them).
  virtual ErrorType Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) = 0;
  virtual ErrorType Highlight(ItemIdentifier* item) = 0;
  virtual ErrorType GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) = 0;
  virtual ErrorType ResetHighlight() = 0;
  virtual ErrorType OnColorsChanged() = 0;
  virtual ErrorType OnDpiChanged() = 0;
  // The managed object of a layer made from the template; null for groups.
  virtual AbstractManagedObject* GetLayerObject() { return nullptr; }
  // The common "Destroy" of a layer's managed object (it replies);
  // kErrNotSupported for groups.
  virtual ErrorType DestroyLayerObject(InputMessage* /*request*/) { return kErrNotSupported; }

  // InitGraphics, and ReleaseGraphics when that fails; only an error of the
  // release is returned (the layer then stays released). A layer whose
  // init failed before it joined the map view holds nothing: its release's
  // kErrNotFound is no failure here.
  static ErrorType InitOrRelease(AbstractLayer* layer) {
    if (layer->InitGraphics() == kErrNone) return kErrNone;
    const ErrorType error_ck = layer->ReleaseGraphics();
    return error_ck == kErrNotFound ? kErrNone : error_ck;
  }

  // Graphics for a visible layer that has none, none for an invisible one
  // that has them; the error of the step that failed.
  static ErrorType FollowVisibility(AbstractLayer* layer, float scale) {
    const bool visible = layer->IsVisible(scale);
    if (visible && layer->GetGraphicsState() != kGraphicsInitialised) return InitOrRelease(layer);
    if (!visible && layer->GetGraphicsState() == kGraphicsInitialised) return layer->ReleaseGraphics();
    return kErrNone;
  }

  int32_t GetLayerType() const { return layer_type_; }
  int32_t GetBackgroundPriority() const { return background_priority_; }
  int32_t GetGraphicsState() const { return graphics_state_; }

 protected:
  void SetGraphicsState(int32_t state) { graphics_state_ = state; }

 private:
  int32_t layer_type_;
  int32_t background_priority_;
  int32_t graphics_state_ = kGraphicsNone;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_ABSTRACT_LAYER_H_
