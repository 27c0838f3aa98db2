// The layer kinds of a map view. Each is the layer template over its proxy
// and itself, with its label class and background priority, and where its
// kind differs from the template a lower "max_scale", attributes or
// operations of its own. The default layers are made by every map view under
// their class names; "CreateLayer" makes MapLayer, "CreateNavigationLayer"
// NavigationLayer and "CreateRouteLayer" RouteLayer. The kinds with items,
// operations or error lines of their own are declared in their own headers,
// included here.
//
// The plain map layer and the search layer draw nothing of their own: they
// run on the plain layer proxy (whose
// passes carry no work) and answer as layers without items: no picks,
// Highlight kErrNotSupported, GetItemBBox kErrNotFound, no item type
// accepted.
//
// Threads: as BaseLayer.
#ifndef LIBQELD_API_MAP_LAYERS_H_
#define LIBQELD_API_MAP_LAYERS_H_

#include "libqeld/api/base_layer.h"
#include "libqeld/api/geo_layer.h"
#include "libqeld/api/highlight_flags_layer.h"
#include "libqeld/api/navigation_layer.h"
#include "libqeld/api/pois_layer.h"
#include "libqeld/api/real_navigation_layer.h"
#include "libqeld/api/route_layer.h"
#include "libqeld/api/smoke_layer.h"
#include "libqeld/api/store_layer.h"
#include "libqeld/api/world_layer.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/buildings_layer_proxy.h"
#include "libqeld/proxy/landmarks_layer_proxy.h"
#include "libqeld/proxy/names_layer_proxy.h"
#include "libqeld/proxy/polygons_layer_proxy.h"
#include "libqeld/proxy/settlements_layer_proxy.h"
#include "libqeld/proxy/speedcamera_layer_proxy.h"
#include "libqeld/proxy/world_names_layer_proxy.h"

namespace libqeld {
namespace api {

// Where the kinds' "max_scale" differ from the template.
constexpr float kNamesMaxScale = 600.0f;
constexpr float kDetailMaxScale = 40000.0f;  // polygons, settlements, geo
constexpr float kSpeedCameraMaxScale = 50.0f;
constexpr float kBuildingsMaxScale = 10.0f;
constexpr float kLandmarksMaxScale = 20.0f;

// A kind on proxy P with its label class, priority and max_scale (0: the
// template's).
template <class P, class L, int32_t kType, int32_t kPriority>
class KindLayer : public BaseLayer<P, L> {
 public:
  KindLayer() : BaseLayer<P, L>(kType, kPriority) {}
  ErrorType Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                      proxy::MapProxyST* map_proxy) override {
    ErrorType error_ck = BaseLayer<P, L>::Construct(map, name, map_proxy);
    if (error_ck != kErrNone) return error_ck;
    const float max_scale = static_cast<L*>(this)->KindMaxScale();
    if (max_scale > 0) this->SetMaxScaleDirectly(max_scale);
    return static_cast<L*>(this)->ConstructKind();
  }
  using BaseLayer<P, L>::Construct;
  float KindMaxScale() const { return 0; }
  ErrorType ConstructKind() { return kErrNone; }
};

// A kind of the plain proxy.
template <class L, int32_t kType, int32_t kPriority>
using PlainLayer = KindLayer<proxy::BaseLayerProxy, L, kType, kPriority>;

#define QELD_PLAIN_LAYER(Name, Type, Priority, MaxScale)       \
  class Name : public PlainLayer<Name, Type, Priority> {         \
   public:                                                       \
    float KindMaxScale() const { return MaxScale; }              \
  }

QELD_PLAIN_LAYER(MapLayer, 0, 0, 0);

#undef QELD_PLAIN_LAYER

// The content layers on their own proxies; no operations of their own.
#define QELD_CONTENT_LAYER(Name, Proxy, Type, Priority, MaxScale)  \
  class Name : public KindLayer<Proxy, Name, Type, Priority> {      \
   public:                                                          \
    float KindMaxScale() const { return MaxScale; }                 \
  }

QELD_CONTENT_LAYER(PolygonsLayer, proxy::PolygonsLayerProxy, 0, 0, kDetailMaxScale);
QELD_CONTENT_LAYER(SettlementsLayer, proxy::SettlementsLayerProxy, AbstractLayer::kTypeSettlements, 2,
                   kDetailMaxScale);
QELD_CONTENT_LAYER(BuildingsLayer, proxy::BuildingsLayerProxy, 0, 0, kBuildingsMaxScale);
QELD_CONTENT_LAYER(LandmarksLayer, proxy::LandmarksLayerProxy, 0, 0, kLandmarksMaxScale);
QELD_CONTENT_LAYER(SpeedCameraLayer, proxy::SpeedCameraLayerProxy, 0, 0, kSpeedCameraMaxScale);
QELD_CONTENT_LAYER(WorldNamesLayer, proxy::WorldNamesLayerProxy, AbstractLayer::kTypeWorldNames, 0, 0);

#undef QELD_CONTENT_LAYER

// "display_mode" (identifier, "default"), kept for the client.
class SearchLayer : public PlainLayer<SearchLayer, 0, 0> {
 public:
  ErrorType ConstructKind();

 private:
  IdentifierAttribute display_mode_;
};

// The street names of the road network.
class NamesLayer : public BaseLayer<proxy::NamesLayerProxy, NamesLayer> {
 public:
  NamesLayer() : BaseLayer(AbstractLayer::kTypeStreetNames, 3) {}
  ErrorType Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                      proxy::MapProxyST* map_proxy) override {
    ErrorType error_ck = BaseLayer::Construct(map, name, map_proxy);
    if (error_ck == kErrNone) SetMaxScaleDirectly(kNamesMaxScale);
    return error_ck;
  }
  using BaseLayer::Construct;
};

// "#" and six or eight digits "0"-"9", "A"-"F" into red<<24 | green<<16 |
// blue<<8 | alpha (six digits: alpha 255). kErrEmpty when fewer than seven
// characters are left or no "#" starts them; kErrSyntax for another number
// of digits. The read position moves past the digits on success only.
ErrorType ReadColor(InputMessage* request, uint32_t* out);

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_MAP_LAYERS_H_
