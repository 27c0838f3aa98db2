// BaseLayer<P, L>: the template of every map layer L with its proxy class P.
// It joins the managed object (instance path "<map>.<name>", the nine common
// operations, the proxy) with the layer interface the map view drives, and
// gives every layer five attributes: "visible" (yes), "min_scale" (1.0),
// "max_scale" (3495248.0), "z_order" (0) and "graphic" ("None"), the first
// three of which decide whether the layer is drawn at a scale (both bounds
// inclusive), and the operation "CreateObject", which places a MapObject
// under the layer.
//
// Every operation goes through RedirectIfGraphicsActive: while graphics are
// live it runs on the GL thread between frames, so attribute changes never
// meet a frame half applied. The layer owns its proxy; map objects are its
// children.
#ifndef LIBQELD_API_BASE_LAYER_H_
#define LIBQELD_API_BASE_LAYER_H_

#include <cmath>
#include <new>

#include "libqeld/api/abstract_layer.h"
#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/map_object.h"
#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace proxy {
class MapProxyST;
}  // namespace proxy

namespace api {

constexpr float kLayerMinScale = 1.0f;
constexpr float kLayerMaxScale = 3495248.0f;

template <class P, class L>
class BaseLayer : public ProxyManagedObject<P, L>, public AbstractLayer {
 public:
  using Base = ProxyManagedObject<P, L>;
  using typename Base::RedirectFunction;

  BaseLayer(int32_t type, int32_t priority) : AbstractLayer(type, priority) {}
  ~BaseLayer() override = default;

  bool NeedsProxy() override { return false; }
  RedirectFunction GetRedirect() override { return &Base::RedirectIfGraphicsActive; }

  // Registers under the map view as `name`, the attributes, "CreateObject",
  // then the proxy with the map view's proxy. The logged line numbers are
  // fixed: each names the step that failed, whatever the layout of this file.
  virtual ErrorType Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                              proxy::MapProxyST* map_proxy) {
    ErrorType error_ck = Base::Construct(map, name);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 266);
      return error_ck;
    }
    RootObject* root = Qeld::GetInstanceRoot();
    if (root == nullptr) {
      QELD_ERROR_LINE(kErrNotInitialized);
      return kErrNotInitialized;
    }
    this->SetQueue(root->GetTaskQueue());
    error_ck = visible_.Construct(this, "visible", true);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 272);
      return error_ck;
    }
    error_ck = min_scale_.Construct(this, "min_scale", kLayerMinScale);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 273);
      return error_ck;
    }
    error_ck = max_scale_.Construct(this, "max_scale", kLayerMaxScale);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 274);
      return error_ck;
    }
    error_ck = z_order_.Construct(this, "z_order", 0);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 275);
      return error_ck;
    }
    error_ck = graphic_.Construct(this, "graphic", libutils::VornString<>("None"));
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 276);
      return error_ck;
    }
    error_ck = this->ExportOperation("CreateObject", &BaseLayer::CreateObject);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 279);
      return error_ck;
    }
    P* layer_proxy = new P();
    if (layer_proxy == nullptr) {
      QELD_ERROR_LINE_AT(kErrNoMemory, 282);
      return kErrNoMemory;
    }
    error_ck = this->AdoptLayerProxy(layer_proxy, map_proxy);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 283);
      return error_ck;
    }
    layer_proxy->SetLayerType(GetLayerType());
    layer_proxy->SetBackgroundPriority(GetBackgroundPriority());
    return kErrNone;
  }
  using Base::Construct;

  // Product files reach the proxy whatever the graphics state.
  ErrorType Load(products::File* file) override { return proxy()->Load(file); }
  ErrorType Unload(products::File* file) override { return proxy()->Unload(file); }
  ErrorType OnColorsChanged() override { return proxy()->OnColorsChanged(); }
  ErrorType OnDpiChanged() override { return proxy()->OnDpiChanged(); }
  ErrorType ReleaseGraphics() override {
    AbstractLayer::ReleaseGraphics();
    return proxy()->ReleaseGraphics();
  }
  ErrorType Update() override { return proxy()->Update(); }
  ErrorType Render() override { return proxy()->Render(); }
  ErrorType InitGraphics() override {
    AbstractLayer::InitGraphics();
    return proxy()->InitGraphics();
  }
  // "visible" yes and min_scale <= scale <= max_scale (a NaN scale: no).
  bool IsVisible(const float& scale) override {
    return visible_.GetCurrent() && scale >= min_scale_.GetCurrent() && scale <= max_scale_.GetCurrent();
  }
  ErrorType ResetHighlight() override { return proxy()->ResetHighlight(); }

  // The kinds without items.
  bool AcceptsItemType(uint32_t /*type*/) override { return false; }
  ErrorType Pick(int32_t, int32_t, std::vector<ItemIdentifier*>*) override { return kErrNone; }
  ErrorType Highlight(ItemIdentifier*) override { return kErrNotSupported; }
  ErrorType GetItemBBox(ItemIdentifier*, math::Aabb2D<int32_t>*) override { return kErrNotFound; }

  AbstractManagedObject* GetLayerObject() override { return this; }
  ErrorType DestroyLayerObject(InputMessage* request) override { return this->Destroy(request); }

  // "CreateObject" name {attributes}: the object's own "Set" reply, then the
  // layer's with the same code (the code of the first failing step).
  ErrorType CreateObject(InputMessage* request) {
    libutils::VornString<> name;
    ErrorType status = request->ReadIdentifier(&name);
    if (status != kErrNone) {
      QELD_ERROR_LINE_AT(status, 338);
    } else {
      status = PlaceObject(name, request);
    }
    ErrorType error_ck = this->SendStatusMessage(status, request);
    if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 345);
    return error_ck;
  }

  // Both values at once, without a change notification (the map view's
  // initial visibility and its "buildings3d").
  void SetVisibleDirectly(bool visible) { visible_.SetValue(visible); }
  void SetMaxScaleDirectly(float scale) { max_scale_.SetValue(scale); }
  bool GetVisible() const { return visible_.GetCurrent(); }
  P* proxy() const { return this->GetProxy(); }

 private:
  // The steps of "CreateObject" after the name: the object under the layer,
  // then its attributes with the object's own reply.
  ErrorType PlaceObject(const libutils::VornString<>& name, InputMessage* request) {
    MapObject* object = new MapObject();
    if (object == nullptr) {
      QELD_ERROR_LINE_AT_IN(kErrNoMemory, 339, "CreateObject");
      return kErrNoMemory;
    }
    ErrorType status = object->Construct(this, name);
    if (status != kErrNone) {
      QELD_ERROR_LINE_AT_IN(status, 340, "CreateObject");
      // Joined the layer only when it registered; otherwise it is ours.
      if (object->GetParent() == nullptr) object->Release();
      return status;
    }
    status = object->SetAttributes(request);
    object->SendStatusMessage(status, request);
    if (status != kErrNone) QELD_ERROR_LINE_AT_IN(status, 341, "CreateObject");
    return status;
  }

  ErrorType AdoptLayerProxy(P* layer_proxy, proxy::MapProxyST* map_proxy) {
    ErrorType error_ck = this->AdoptProxy(layer_proxy);
    if (error_ck == kErrNone) error_ck = layer_proxy->Construct(this, map_proxy);
    return error_ck;
  }

  BooleanAttribute visible_;
  FloatAttribute min_scale_;
  FloatAttribute max_scale_;
  Int32Attribute z_order_;
  StringAttribute graphic_;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_BASE_LAYER_H_
