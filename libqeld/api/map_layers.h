// The layer kinds of a map view. Each is the layer template over its proxy
// and itself, with its label class and background priority, and where its
// kind differs from the template a lower "max_scale", attributes or
// operations of its own. The default layers are made by every map view under
// their class names; "CreateLayer" makes MapLayer, "CreateNavigationLayer"
// NavigationLayer and "CreateRouteLayer" RouteLayer.
//
// The plain map layer, the real-view navigation layer and the search layer
// draw nothing of their own: they run on the plain layer proxy (whose
// passes carry no work) and answer as layers without items: no picks,
// Highlight kErrNotSupported, GetItemBBox kErrNotFound, no item type
// accepted.
//
// Threads: as BaseLayer.
#ifndef LIBQELD_API_MAP_LAYERS_H_
#define LIBQELD_API_MAP_LAYERS_H_

#include "libqeld/api/base_layer.h"
#include "libqeld/api/navigation_layer.h"
#include "libqeld/api/route_layer.h"
#include "libqeld/api/highlight_flags_layer.h"
#include "libqeld/api/pois_layer.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/buildings_layer_proxy.h"
#include "libqeld/proxy/geo_layer_proxy.h"
#include "libqeld/proxy/landmarks_layer_proxy.h"
#include "libqeld/proxy/names_layer_proxy.h"
#include "libqeld/proxy/polygons_layer_proxy.h"
#include "libqeld/proxy/settlements_layer_proxy.h"
#include "libqeld/proxy/smoke_layer_proxy.h"
#include "libqeld/proxy/speedcamera_layer_proxy.h"
#include "libqeld/proxy/store_layer_proxy.h"
#include "libqeld/proxy/world_layer_proxy.h"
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

// The store map with the states of its countries; hidden in the "default"
// mode, the one world layer shown in the "store" mode.
// The world overview; Pick gives the country under a point (as a "C"
// identifier). It highlights and boxes nothing: the store layer does.
class WorldLayer : public KindLayer<proxy::WorldLayerProxy, WorldLayer, 0, 0> {
 public:
  ErrorType Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) override;
};

// Its items are countries ("C"): Pick gives the country under a point,
// Highlight highlights one, GetItemBBox boxes it (nothing found: the box
// stays as given).
class StoreLayer : public KindLayer<proxy::StoreLayerProxy, StoreLayer, 0, 0> {
 public:
  bool AcceptsItemType(uint32_t type) override { return type == ItemIdentifier::kCountry; }
  ErrorType Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) override;
  ErrorType Highlight(ItemIdentifier* item) override;
  ErrorType GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) override;
};

// "orientation" (identifier, "North"), kept for the client.
class RealNavigationLayer : public PlainLayer<RealNavigationLayer, 0, 0> {
 public:
  ErrorType ConstructKind();

 private:
  IdentifierAttribute orientation_;
};

// "display_mode" (identifier, "default"), kept for the client.
class SearchLayer : public PlainLayer<SearchLayer, 0, 0> {
 public:
  ErrorType ConstructKind();

 private:
  IdentifierAttribute display_mode_;
};

// The road network: casings, fills, ferries, flagged edges, arrows and
// map lines of the road maps the map view holds. Its items are streets
// ("R"), house numbers ("H"), crossings ("X") and edges ("E"): Pick gives
// the edges under a point, Highlight highlights a street (a house number's
// or a crossing's second street: already highlighted is no error for
// them; a house number of an address point highlights nothing) or an
// edge, GetItemBBox boxes streets and edges.
class GeoLayer : public BaseLayer<proxy::GeoLayerProxy, GeoLayer> {
 public:
  GeoLayer() : BaseLayer(0, 1) {}
  ErrorType Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                      proxy::MapProxyST* map_proxy) override;
  using BaseLayer::Construct;
  bool AcceptsItemType(uint32_t type) override;
  ErrorType Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) override;
  ErrorType Highlight(ItemIdentifier* item) override;
  ErrorType GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) override;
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

// The veil over the whole view, hidden at first; "SetSmokeColor" "#RRGGBB"
// or "#RRGGBBAA" (digits 0-9 and A-F).
class SmokeLayer : public BaseLayer<proxy::SmokeLayerProxy, SmokeLayer> {
 public:
  SmokeLayer() : BaseLayer(0, 0) {}
  ErrorType Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                      proxy::MapProxyST* map_proxy) override;
  using BaseLayer::Construct;
  ErrorType SetSmokeColor(InputMessage* request);
};

// "#" and six or eight digits "0"-"9", "A"-"F" into red<<24 | green<<16 |
// blue<<8 | alpha (six digits: alpha 255). kErrEmpty when fewer than seven
// characters are left or no "#" starts them; kErrSyntax for another number
// of digits. The read position moves past the digits on success only.
ErrorType ReadColor(InputMessage* request, uint32_t* out);

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_MAP_LAYERS_H_
