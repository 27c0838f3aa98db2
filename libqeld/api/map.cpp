/*
 * Runs one map view: it turns text operations into calls on the view's proxy and keeps the ordered
 * layer stack that is updated and rendered with it. Handlers parse their arguments, call the proxy
 * and answer through Reply or with a message of their own. Construct must build the proxy and the
 * attributes before the default layers, which use both. While graphics are active, product files
 * and viewport changes go through the task queue, with a reference held on the map until the task
 * is done. layers_ decides which layers get frames, product files and change notices.
 */
#include "libqeld/api/map.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/map_layers.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/api/route_layer_group.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/products/file.h"
#include "libqeld/proxy/product_registry_proxy.h"

namespace libqeld {
namespace api {

// A curve's number is its place here, and that number is what the proxy receives: Linear is 1,
// CubicEaseOut is 6. Inserting a name shifts the numbers behind it. kAnimationCurveCount must
// match the list; a larger count would leave null entries for strlen to read.
const char* const kAnimationCurveNames[kAnimationCurveCount] = {
    "None",          "Linear",           "Orbit",           "QuadraticEaseOut",    "QuadraticEaseIn",
    "QuadraticEaseInOut", "CubicEaseOut", "CubicEaseIn",    "CubicEaseInOut",      "QuarticEaseOut",
    "QuarticEaseIn", "QuarticEaseInOut", "QuinticEaseOut",  "QuinticEaseIn",       "QuinticEaseInOut",
    "SinusoidalEaseOut", "SinusoidalEaseIn", "SinusoidalEaseInOut", "ExponentialEaseOut", "ExponentialEaseIn",
    "ExponentialEaseInOut", "CircularEaseOut", "CircularEaseIn", "CircularEaseInOut",
};

namespace {

// The product kinds the view's registry files.
bool IsFiledContent(const products::File* file) {
  // The type must lie between the two named kinds, both included, and not be 6. Loading and
  // unloading ask the same question, so a file that was not filed is not taken out either.
  const int32_t type = file->GetProductType();
  return type >= products::kProductTypeWorldMap && type <= products::kProductTypeLocator && type != 6;
}

// A float toward zero into int32, saturating (NaN gives 0).
int32_t TruncateToInt32(float value) {
  if (!(value == value)) return 0;
  // 2147483647 has no exact float and rounds up to 2147483648, so this catches what no longer
  // fits; the next float below, 2147483520, still converts. Without the limits the cast would be
  // undefined for large input.
  if (value >= 2147483647.0f) return 2147483647;
  if (value <= -2147483648.0f) return -2147483647 - 1;
  // The cast drops the fraction: 12.9 gives 12 and -12.9 gives -12.
  return static_cast<int32_t>(value);
}

int32_t StyleNumber(const libutils::VornString<>& name) {
  int32_t style = -1;
  return Map::FindMapStyle(name, &style) == kErrNone ? style : -1;
}

// Makes one default layer as a child of the map. out is written on success alone, so a member
// pointer keeps its old value when construction fails.
template <class Layer>
ErrorType MakeLayer(Map* map, const char* name, proxy::MapProxyST* map_proxy, Layer** out) {
  Layer* layer = new Layer();
  if (layer == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = layer->Construct(map, libutils::VornString<>(name), map_proxy);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    // Joined the map only when it registered; otherwise it is ours.
    if (layer->GetParent() == nullptr) layer->Release();
    return error_ck;
  }
  *out = layer;
  return kErrNone;
}

}  // namespace

Map::Map() = default;

// Takes the map apart in order: layer graphics first, then what the layers hold of the registry's
// maps, then the route group. An Unload that fails is logged and the loop goes on.
Map::~Map() {
  // The layer proxies are deleted with the layers (children, released by the
  // managed-object part after this map's proxy): nothing may hold graphics
  // by then.
  for (AbstractLayer* layer : layers_) {
    if (layer->GetGraphicsState() == AbstractLayer::kGraphicsInitialised) layer->ReleaseGraphics();
  }
  // The view's registry holds the road maps the layers read, and it goes
  // with this map's proxy, before the layers do: each layer lets go of what
  // it keeps bound to them (the geo layer's decoders) while they are whole.
  proxy::MapProxyST* view = GetProxy();
  if (view != nullptr && view->GetMapManager() != nullptr) {
    std::vector<products::File*> maps;
    {
      // The manager's lock covers just the copying of the list; the layers' Unload calls below run
      // after it is released.
      auto* manager = view->GetMapManager();
      threading::Lockable<threading::MutexLock>::Guard hold(*manager);
      if (manager->GetMapFiles().Zero() != nullptr) {
        for (map::MapFile* file : manager->GetMapFiles()) maps.push_back(file);
      }
    }
    for (products::File* file : maps) {
      for (AbstractLayer* layer : layers_) {
        const ErrorType error_ck = layer->Unload(file);
        if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
      }
    }
  }
  if (route_layer_group_ != nullptr) route_layer_group_->ReleaseGraphics();
  // The group was constructed without a parent or a name, unlike the layers from MakeLayer, so the
  // map deletes it itself.
  delete route_layer_group_;
}

ErrorType Map::FindAnimationCurve(const libutils::VornString<>& name, int* number) {
  for (int i = 0; i < kAnimationCurveCount; ++i) {
    // Length is compared first, so a name that merely begins like an entry does not match, and
    // memcmp stays within both texts. Case counts: "Linear" gives 1, "linear" ends in
    // kErrNotSupported with number untouched.
    if (name.GetByteLength() == std::strlen(kAnimationCurveNames[i]) &&
        std::memcmp(name.GetText(), kAnimationCurveNames[i], name.GetByteLength()) == 0) {
      *number = i;
      return kErrNone;
    }
  }
  return kErrNotSupported;
}

// The numbers are those handed to the proxy's SetStyle: day 0, night 1, automatic 2. The match is
// exact, and style keeps its old value when nothing matches.
ErrorType Map::FindMapStyle(const libutils::VornString<>& name, int32_t* style) {
  static const char* const kNames[] = {"day", "night", "automatic"};
  for (int32_t i = 0; i < 3; ++i) {
    if (name.GetByteLength() == std::strlen(kNames[i]) &&
        std::memcmp(name.GetText(), kNames[i], name.GetByteLength()) == 0) {
      *style = i;
      return kErrNone;
    }
  }
  return kErrNotSupported;
}

// Builds the map in steps that rely on one another and stops at the first failure. Nothing is
// rolled back here; product_listener_registered_ tells Destruct whether there is a listener to
// unregister.
ErrorType Map::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name,
                         const float (&bounds)[4]) {
  ErrorType error_ck = ProxyManagedObject::Construct(parent, name);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  RootObject* root = Qeld::GetInstanceRoot();
  if (root == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  SetQueue(root->GetTaskQueue());
  // Checked before the proxy exists, so bounds that do not fit cost no further set-up. Truncation
  // saturates, which keeps huge floats from turning into a small number that would pass.
  if (!proxy::MapProxyST::ViewportFits(TruncateToInt32(bounds[0]), TruncateToInt32(bounds[1]),
                                       TruncateToInt32(bounds[2]), TruncateToInt32(bounds[3]))) {
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  error_ck = bounds_.Construct(this, "bounds", bounds);
  if (error_ck == kErrNone) error_ck = ConstructProxy();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  GetProxy()->SetViewport(TruncateToInt32(bounds[0]), TruncateToInt32(bounds[1]), TruncateToInt32(bounds[2]),
                          TruncateToInt32(bounds[3]), true);
  error_ck = ExportMapOperations();
  if (error_ck == kErrNone) error_ck = autozoom_.Construct(this, "autozoom", true);
  if (error_ck == kErrNone) error_ck = perspective3d_.Construct(this, "perspective3d", true);
  if (error_ck == kErrNone) error_ck = buildings3d_.Construct(this, "buildings3d", true);
  if (error_ck == kErrNone) error_ck = style_.Construct(this, "style", libutils::VornString<>("automatic"));
  if (error_ck == kErrNone) error_ck = compass_.Construct(this, "compass", false);
  // CreateDefaultLayers reads buildings3d_ to choose the first visibility of two layers, so that
  // attribute has to be constructed by now.
  if (error_ck == kErrNone) error_ck = CreateDefaultLayers();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // ManagedAttribute::Construct stores the initial value and does not tell the proxy, so the
  // starting values are passed on here.
  GetProxy()->SetPerspective3d(perspective3d_.GetCurrent());
  GetProxy()->SetBuildings3d(buildings3d_.GetCurrent());
  const int32_t style = StyleNumber(style_.GetCurrent());
  if (style >= 0) GetProxy()->SetStyle(style);
  proxy::ProductRegistryProxy* registry = root->GetProductRegistryProxy();
  // A missing registry proxy is no error: construction succeeds without a listener and the flag
  // stays false.
  if (registry != nullptr) {
    error_ck = registry->RegisterListener(this);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    product_listener_registered_ = true;
  }
  return kErrNone;
}

// Binds operation names to handlers from one table. Rows marked direct are exported with a null
// third argument: SetBounds and SetViewCenter queue their changes themselves, and GetWorldPosition
// reads a position the proxy has published. Export stops at the first failure, leaving the earlier
// rows exported.
ErrorType Map::ExportMapOperations() {
  static const struct {
    const char* name;
    Handler handler;
    bool direct;
  } kOperations[] = {
      {"SetBounds", &Map::SetBounds, true},
      {"Tilt", &Map::TiltOperation, false},
      {"Zoom", &Map::ZoomOperation, false},
      {"Rotate", &Map::RotateOperation, false},
      {"RotateToNorthUp", &Map::RotateToNorthUp, false},
      {"StartPan", &Map::StartPan, false},
      {"PanChanged", &Map::PanChanged, false},
      {"MoveTo", &Map::MoveTo, false},
      {"SetWorldPosition", &Map::SetWorldPosition, false},
      {"GetWorldPosition", &Map::GetWorldPosition, true},
      {"EndPan", &Map::EndPan, false},
      {"StopAnimations", &Map::StopAnimations, false},
      {"Swipe", &Map::Swipe, false},
      {"SetDayStyle", &Map::SetDayStyle, false},
      {"SetNightStyle", &Map::SetNightStyle, false},
      {"SetStoreColors", &Map::SetStoreColors, false},
      {"ZoomTo", &Map::ZoomTo, false},
      {"ZoomToPoint", &Map::ZoomToPoint, false},
      {"Highlight", &Map::Highlight, false},
      {"ResetHighlight", &Map::ResetHighlight, false},
      {"Pick", &Map::Pick, false},
      {"EnableMode", &Map::EnableMode, false},
      {"CreateLayer", &Map::CreateLayer, false},
      {"DestroyLayer", &Map::DestroyLayer, false},
      {"CreateNavigationLayer", &Map::CreateNavigationLayer, false},
      {"DestroyNavigationLayer", &Map::DestroyNavigationLayer, false},
      {"CreateRouteLayer", &Map::CreateRouteLayer, false},
      {"DestroyRouteLayer", &Map::DestroyRouteLayer, false},
      {"SetCountryCodeState", &Map::SetCountryCodeState, false},
      {"ResetCountryCodeStates", &Map::ResetCountryCodeStates, false},
      {"ZoomToWorldOverview", &Map::ZoomToWorldOverview, false},
      {"PushContext", &Map::PushContext, false},
      {"PopContext", &Map::PopContext, false},
      {"SetDpi", &Map::SetDpi, false},
      {"StartFollowingNavigationMonitor", &Map::StartFollowingNavigationMonitor, false},
      {"StopFollowingNavigationMonitor", &Map::StopFollowingNavigationMonitor, false},
      {"SetViewCenter", &Map::SetViewCenter, true},
      {"StartRouteOverview", &Map::StartRouteOverview, false},
      {"UpdateRouteOverview", &Map::UpdateRouteOverview, false},
      {"StopRouteOverview", &Map::StopRouteOverview, false},
      {"SetLocatorWidth", &Map::SetLocatorWidth, false},
      {"SetPerspectiveSettings", &Map::SetPerspectiveSettings, false},
      {"AreAnimationsRunning", &Map::AreAnimationsRunning, false},
      {"SetTextureResources", &Map::SetTextureResources, false},
  };
  for (const auto& row : kOperations) {
    ErrorType error_ck = row.direct ? ExportOperation(row.name, row.handler, nullptr)
                                    : ExportOperation(row.name, row.handler);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Creates the default layers, then puts them on the stack in a different order. Nothing is pushed
// to layers_ until every creation has succeeded, so a failure adds no layer to the stack.
ErrorType Map::CreateDefaultLayers() {
  proxy::MapProxyST* p = GetProxy();
  ErrorType error_ck = MakeLayer(this, "StoreLayer", p, &store_layer_);
  if (error_ck == kErrNone) error_ck = MakeLayer(this, "WorldNamesLayer", p, &world_names_layer_);
  if (error_ck == kErrNone) error_ck = MakeLayer(this, "WorldLayer", p, &world_layer_);
  if (error_ck == kErrNone) error_ck = MakeLayer(this, "SearchLayer", p, &search_layer_);
  if (error_ck == kErrNone) error_ck = MakeLayer(this, "PoisLayer", p, &pois_layer_);
  if (error_ck == kErrNone) error_ck = MakeLayer(this, "SpeedCameraLayer", p, &speed_camera_layer_);
  if (error_ck == kErrNone) error_ck = MakeLayer(this, "RealNavigationLayer", p, &real_navigation_layer_);
  if (error_ck == kErrNone) error_ck = MakeLayer(this, "GeoLayer", p, &geo_layer_);
  if (error_ck == kErrNone) error_ck = MakeLayer(this, "NamesLayer", p, &names_layer_);
  if (error_ck == kErrNone) error_ck = MakeLayer(this, "SettlementsLayer", p, &settlements_layer_);
  if (error_ck == kErrNone) error_ck = MakeLayer(this, "BuildingsLayer", p, &buildings_layer_);
  if (error_ck == kErrNone) error_ck = MakeLayer(this, "LandmarksLayer", p, &landmarks_layer_);
  if (error_ck == kErrNone) error_ck = MakeLayer(this, "PolygonsLayer", p, &polygons_layer_);
  if (error_ck == kErrNone) error_ck = MakeLayer(this, "SmokeLayer", p, &smoke_layer_);
  if (error_ck == kErrNone) {
    // The route group is a single entry of the stack that stands for the route layers inside it;
    // CreateRouteLayer adds to the group and not to layers_.
    route_layer_group_ = new RouteLayerGroup();
    error_ck = route_layer_group_ != nullptr ? route_layer_group_->Construct(p) : kErrNoMemory;
  }
  if (error_ck == kErrNone) error_ck = MakeLayer(this, "HighlightFlagsLayer", p, &highlight_flags_layer_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // This is the order of Update and Render: the store layer comes first, the smoke layer last.
  // CreateLayer and CreateNavigationLayer place new layers behind pois_layer_ and
  // route_layer_group_, so moving those two moves the created layers as well.
  AbstractLayer* const kOrder[] = {store_layer_,    world_layer_,          polygons_layer_,   geo_layer_,
                                   real_navigation_layer_, route_layer_group_, buildings_layer_, landmarks_layer_,
                                   pois_layer_,     speed_camera_layer_,   settlements_layer_, names_layer_,
                                   world_names_layer_, highlight_flags_layer_, search_layer_,   smoke_layer_};
  for (AbstractLayer* layer : kOrder) layers_.push_back(layer);
  store_layer_->SetVisibleDirectly(false);
  smoke_layer_->SetVisibleDirectly(false);
  buildings_layer_->SetVisibleDirectly(buildings3d_.GetCurrent());
  landmarks_layer_->SetVisibleDirectly(buildings3d_.GetCurrent());
  return kErrNone;
}

// Tells DestroyLayer which layers must stay. Without the null test a null argument would match a
// member that is not set yet.
bool Map::IsDefaultLayer(const AbstractLayer* layer) const {
  const AbstractLayer* const kDefaults[] = {store_layer_,          world_names_layer_, world_layer_,
                                            search_layer_,         pois_layer_,        speed_camera_layer_,
                                            real_navigation_layer_, geo_layer_,        names_layer_,
                                            settlements_layer_,    buildings_layer_,   landmarks_layer_,
                                            polygons_layer_,       smoke_layer_,       route_layer_group_,
                                            highlight_flags_layer_};
  for (const AbstractLayer* d : kDefaults) {
    if (d != nullptr && d == layer) return true;
  }
  return false;
}

// Ends the map's ties to the navigation monitor and the product registry. Clearing the flag makes
// a second call skip the unregistering.
void Map::Destruct() {
  AbstractManagedObject::Destruct();
  DetachNavigationMonitor();
  RootObject* root = Qeld::GetInstanceRoot();
  if (product_listener_registered_ && root != nullptr && root->GetProductRegistryProxy() != nullptr) {
    root->GetProductRegistryProxy()->UnregisterListener(this);
  }
  product_listener_registered_ = false;
}

// The attribute is recognised by its address. The branches read GetCurrent, so the new value has
// to be committed before this is called. Attributes not tested here are accepted with no further
// work.
ErrorType Map::OnAttributeChanged(AbstractManagedAttribute* attribute) {
  proxy::MapProxyST* p = GetProxy();
  if (attribute == &autozoom_) return p->SetAutozoom(autozoom_.GetCurrent());
  if (attribute == &perspective3d_) return p->SetPerspective3d(perspective3d_.GetCurrent());
  if (attribute == &buildings3d_) {
    // The two layers are switched even when the proxy refuses the change; its error is returned
    // afterwards.
    ErrorType error_ck = p->SetBuildings3d(buildings3d_.GetCurrent());
    landmarks_layer_->SetVisibleDirectly(buildings3d_.GetCurrent());
    buildings_layer_->SetVisibleDirectly(buildings3d_.GetCurrent());
    return error_ck;
  }
  if (attribute == &style_) return ApplyStyle();
  return kErrNone;
}

// Turns the style name into its number, for instance "night" into 1. An unknown name ends in
// kErrNotSupported before the proxy is touched. The layers hear of new colors after the proxy has
// taken the style, and not at all if it failed.
ErrorType Map::ApplyStyle() {
  const int32_t style = StyleNumber(style_.GetCurrent());
  if (style < 0) {
    QELD_ERROR_LINE(kErrNotSupported);
    return kErrNotSupported;
  }
  ErrorType error_ck = GetProxy()->SetStyle(style);
  if (error_ck == kErrNone) error_ck = NotifyColorsChanged();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// --- Graphics life cycle -------------------------------------------------

ErrorType Map::Update() {
  ErrorType error_ck = GetProxy()->Update();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Visibility is settled for the whole stack first, at the scale the proxy has after its own
  // Update. The second loop then sees the graphics states that result.
  for (AbstractLayer* layer : layers_) {
    error_ck = AbstractLayer::FollowVisibility(layer, GetProxy()->GetScale());
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  for (AbstractLayer* layer : layers_) {
    if (layer->GetGraphicsState() == AbstractLayer::kGraphicsInitialised) layer->Update();
  }
  return kErrNone;
}

ErrorType Map::Render() {
  ErrorType error_ck = GetProxy()->Render();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (AbstractLayer* layer : layers_) {
    if (layer->GetGraphicsState() == AbstractLayer::kGraphicsInitialised) layer->Render();
  }
  return kErrNone;
}

ErrorType Map::InitGraphics() {
  ErrorType error_ck = GetProxy()->InitGraphics();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const float scale = GetProxy()->GetScale();
  for (AbstractLayer* layer : layers_) {
    // Layers hidden at this scale are left out; Update looks at them again with later scales. The
    // state test keeps a repeated call from initialising a layer twice.
    if (!layer->IsVisible(scale) || layer->GetGraphicsState() == AbstractLayer::kGraphicsInitialised) continue;
    error_ck = AbstractLayer::InitOrRelease(layer);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType Map::ReleaseGraphics() {
  // Background tasks have to be stopped before graphics go; if that fails, nothing is released.
  // The proxy's own graphics go last, after those of the layers.
  ErrorType error_ck = GetProxy()->StopAllLayersBackgroundTasks();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (AbstractLayer* layer : layers_) {
    if (layer->GetGraphicsState() == AbstractLayer::kGraphicsInitialised) layer->ReleaseGraphics();
  }
  error_ck = GetProxy()->ReleaseGraphics();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType Map::Load(products::File* file) { return ProductFileTask(file, &Map::LoadProductFile); }

ErrorType Map::Unload(products::File* file) { return ProductFileTask(file, &Map::UnloadProductFile); }

// Runs work at once when graphics are inactive and returns its result. With active graphics the
// work is queued and the caller gets kErrNone as soon as the task is accepted; a later failure
// shows in the log alone.
ErrorType Map::ProductFileTask(products::File* file, ErrorType (Map::*work)(products::File*)) {
  file->AddRef();
  if (!GraphicsActive()) {
    ErrorType error_ck = (this->*work)(file);
    file->Release();
    return error_ck;
  }
  AddRef();
  // The task holds one reference on the file and one on the map, since either could otherwise be
  // gone before it runs. The second function gives both back, the map's last because that may
  // destroy the map.
  ErrorType error_ck = GetQueue()->Enqueue(
      [this, file, work] {
        (this->*work)(file);
        return true;
      },
      [this, file] {
        file->Release();
        Release();
      });
  // A refused task does not give the references back, so that is done here. The caller gets
  // kErrNoMemory whatever Enqueue answered.
  if (error_ck != kErrNone) {
    file->Release();
    Release();
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

// A layer that fails ends the load: later layers do not see the file and the view's own Load is
// skipped, while the registry entry made before stays.
ErrorType Map::LoadProductFile(products::File* file) {
  // The view's registry first, so that the layers find the product there.
  // Kinds the registry does not file pass by it. No layer's pass may read
  // the registry while it changes.
  if (proxy::MapProxyST* view = GetProxy()) {
    view->StopAllLayersBackgroundTasks();
    if (view->GetMapManager() != nullptr && IsFiledContent(file)) view->GetMapManager()->Load(file);
  }
  for (AbstractLayer* layer : layers_) {
    ErrorType error_ck = layer->Load(file);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // The layers' passes are stopped: the view's scratch geometry grows to the
  // new product's needs.
  if (proxy::MapProxyST* view = GetProxy()) {
    ErrorType error_ck = view->Load(file);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// The layers let go before the registry does, the opposite of loading. A failing layer ends the
// loop over the layers but not the function; its error is the answer, and one from the view after
// it is just logged.
ErrorType Map::UnloadProductFile(products::File* file) {
  // The world layers of a "worldmap" or "world" file stay: the map keeps
  // using its default layers; they simply draw nothing of it any more.
  ErrorType result = kErrNone;
  for (AbstractLayer* layer : layers_) {
    ErrorType error_ck = layer->Unload(file);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      result = error_ck;
      break;
    }
  }
  // Out of the registry after every layer let go of it, even when a layer
  // failed: the registry must not keep a product the registry proxy drops.
  if (proxy::MapProxyST* view = GetProxy()) {
    view->StopAllLayersBackgroundTasks();
    if (view->GetMapManager() != nullptr && IsFiledContent(file)) view->GetMapManager()->Unload(file);
    ErrorType error_ck = view->Unload(file);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      if (result == kErrNone) result = error_ck;
    }
  }
  return result;
}

ErrorType Map::NotifyColorsChanged() { return NotifyInitialisedLayers(&AbstractLayer::OnColorsChanged); }

ErrorType Map::NotifyDpiChanged() { return NotifyInitialisedLayers(&AbstractLayer::OnDpiChanged); }

// change is the layer method to call, which lets colors and dpi share one loop. Layers whose
// graphics are not initialised are not told.
ErrorType Map::NotifyInitialisedLayers(ErrorType (AbstractLayer::*change)()) {
  // Every layer hears of the change, also after one failed to follow it;
  // the first failure is the answer.
  ErrorType first = kErrNone;
  for (AbstractLayer* layer : layers_) {
    if (layer->GetGraphicsState() != AbstractLayer::kGraphicsInitialised) continue;
    ErrorType error_ck = (layer->*change)();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      if (first == kErrNone) first = error_ck;
    }
  }
  return first;
}

// --- Layer stack -----------------------------------------------------------

Map::LayerStack::iterator Map::FindLayer(AbstractLayer* layer) {
  for (auto it = layers_.begin(); it != layers_.end(); ++it) {
    if (*it == layer) return it;
  }
  return layers_.end();
}

// Inserting before end() appends. With active graphics the layer's own are started at once,
// otherwise that waits for InitGraphics or Update. If the start fails the layer is already on the
// stack, so a caller that gives it up must take it out again, as CreateLayer does.
ErrorType Map::AddLayerBefore(AbstractLayer* layer, LayerStack::iterator position) {
  layers_.insert(position, layer);
  if (GraphicsActive() && layer->GetGraphicsState() != AbstractLayer::kGraphicsInitialised) {
    return AbstractLayer::InitOrRelease(layer);
  }
  return kErrNone;
}

ErrorType Map::AddLayerAfter(AbstractLayer* layer, LayerStack::iterator position) {
  // end() is what FindLayer gives for a missing anchor, and std::next on it would be undefined.
  if (position == layers_.end()) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // The new layer goes directly behind the anchor, in front of those added earlier: A and then B
  // after pois_layer_ gives pois_layer_, B, A.
  return AddLayerBefore(layer, std::next(position));
}

ErrorType Map::RemoveLayer(AbstractLayer* layer) {
  auto found = FindLayer(layer);
  if (found == layers_.end()) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // Erased before the graphics go, so the layer is off the stack even when ReleaseGraphics reports
  // an error.
  layers_.erase(found);
  if (GraphicsActive() && layer->GetGraphicsState() == AbstractLayer::kGraphicsInitialised) {
    ErrorType error_ck = layer->ReleaseGraphics();
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

namespace {

// Moves group to the place right behind anchor. From A, B, C, G with anchor A the result is A, G,
// B, C. Either one missing gives kErrNotFound and leaves the stack as it was.
ErrorType MoveAfter(Map::LayerStack* layers, AbstractLayer* anchor, AbstractLayer* group) {
  auto anchor_at = std::find(layers->begin(), layers->end(), anchor);
  if (anchor_at == layers->end()) return kErrNotFound;
  auto group_at = std::find(layers->begin(), layers->end(), group);
  if (group_at == layers->end()) return kErrNotFound;
  if (group_at == anchor_at) return kErrNone;
  // splice relinks the list node, so nothing is allocated and iterators stay valid. If group
  // already follows anchor, the target position is group itself and splice does nothing.
  layers->splice(std::next(anchor_at), *layers, group_at);
  return kErrNone;
}

}  // namespace

// In the default stack smoke_layer_ is last, so the route group then renders after the other
// default layers. Layers made by CreateNavigationLayer stay where they are.
ErrorType Map::MoveRouteLayersUp() { return MoveAfter(&layers_, smoke_layer_, route_layer_group_); }

// Undoes MoveRouteLayersUp: real_navigation_layer_ is the layer the route group follows in the
// default order.
ErrorType Map::MoveRouteLayersDown() { return MoveAfter(&layers_, real_navigation_layer_, route_layer_group_); }

// --- Operations -------------------------------------------------------------

ErrorType Map::Reply(ErrorType status, InputMessage* request) {
  // Success and failure both pass through here, so the client gets a status in either case. The
  // return value tells how the sending went, not how the operation did.
  if (status != kErrNone) QELD_ERROR_LINE(status);
  return SendStatusMessage(status, request);
}

// Reads text such as "Linear,0.5", giving curve 1 and duration 0.5. The name is looked up after
// the duration was read, so malformed text is reported ahead of an unknown curve. On an error the
// outputs may be partly written.
ErrorType Map::ReadCurveDuration(InputMessage* request, int* curve, float* duration) {
  libutils::VornString<> name;
  ErrorType error_ck = request->ReadIdentifier(&name);
  if (error_ck == kErrNone) error_ck = request->ReadChar(',');
  if (error_ck == kErrNone) error_ck = request->ReadFloat(duration);
  if (error_ck == kErrNone) error_ck = FindAnimationCurve(name, curve);
  return error_ck;
}

// Adds a leading amount: "2.5,CubicEaseOut,1" gives 2.5, curve 6 and duration 1.
ErrorType Map::ReadAmountCurveDuration(InputMessage* request, float* amount, int* curve, float* duration) {
  ErrorType error_ck = request->ReadFloat(amount);
  if (error_ck == kErrNone) error_ck = request->ReadChar(',');
  if (error_ck == kErrNone) error_ck = ReadCurveDuration(request, curve, duration);
  return error_ck;
}

ErrorType Map::ReadPoint(InputMessage* request, int32_t* x, int32_t* y) {
  ErrorType error_ck = request->ReadInt32(x);
  if (error_ck == kErrNone) error_ck = request->ReadChar(',');
  if (error_ck == kErrNone) error_ck = request->ReadInt32(y);
  return error_ck;
}

// Bounds such as "[0,0,800.7,480]" give the viewport 0, 0, 800, 480 while the attribute keeps
// 800.7. Text that does not parse and a viewport that does not fit are answered before anything
// changes.
ErrorType Map::SetBounds(InputMessage* request) {
  float bounds[RectangleAttribute::kComponents];
  ErrorType status = RectangleAttribute::ReadRectangle(request, bounds);
  if (status != kErrNone) return Reply(status, request);
  const int32_t x = TruncateToInt32(bounds[0]);
  const int32_t y = TruncateToInt32(bounds[1]);
  const int32_t width = TruncateToInt32(bounds[2]);
  const int32_t height = TruncateToInt32(bounds[3]);
  if (!proxy::MapProxyST::ViewportFits(x, y, width, height)) return Reply(kErrOverflow, request);
  if (GraphicsActive()) {
    // Frames (and the redirected "Get" and "Set") run on the GL thread: the
    // attribute and the camera change there, between two frames. The reply
    // goes at once.
    const float value[RectangleAttribute::kComponents] = {bounds[0], bounds[1], bounds[2], bounds[3]};
    AddRef();
    // The task works on copies, because this function's locals are gone once it has returned. The
    // reference on the map is given back by the second function, or by hand below when Enqueue
    // refuses. What SetViewport answers inside the task does not reach the client.
    status = GetQueue()->Enqueue(
        [this, value, x, y, width, height] {
          bounds_.SetValue(value);
          GetProxy()->SetViewport(x, y, width, height, false);
          return true;
        },
        [this] { Release(); });
    if (status != kErrNone) {
      Release();
      status = kErrNoMemory;
    }
  } else {
    bounds_.SetValue(bounds);
    status = GetProxy()->SetViewport(x, y, width, height, false);
  }
  return Reply(status, request);
}

// Each step runs while status is still kErrNone, so bad input does not reach the proxy and the
// first error is the one answered. The parsing handlers below use the same chain.
ErrorType Map::TiltOperation(InputMessage* request) {
  float amount = 0;
  int curve = 0;
  float duration = 0;
  ErrorType status = ReadAmountCurveDuration(request, &amount, &curve, &duration);
  if (status == kErrNone) status = GetProxy()->Tilt(amount, static_cast<uint32_t>(curve));
  return Reply(status, request);
}

ErrorType Map::ZoomOperation(InputMessage* request) {
  float factor = 0;
  int curve = 0;
  float duration = 0;
  ErrorType status = ReadAmountCurveDuration(request, &factor, &curve, &duration);
  // NaN and infinity are refused before they can reach the proxy.
  if (status == kErrNone && !std::isfinite(factor)) status = kErrArgument;
  if (status == kErrNone) status = GetProxy()->Zoom(factor, static_cast<uint32_t>(curve));
  return Reply(status, request);
}

ErrorType Map::RotateOperation(InputMessage* request) {
  float amount = 0;
  int curve = 0;
  float duration = 0;
  ErrorType status = ReadAmountCurveDuration(request, &amount, &curve, &duration);
  if (status == kErrNone) status = GetProxy()->Rotate(amount, static_cast<uint32_t>(curve));
  return Reply(status, request);
}

ErrorType Map::RotateToNorthUp(InputMessage* request) {
  int curve = 0;
  float duration = 0;
  ErrorType status = ReadCurveDuration(request, &curve, &duration);
  if (status == kErrNone) status = GetProxy()->SetupRotationAnimation(static_cast<uint32_t>(curve), 0, 0, duration);
  return Reply(status, request);
}

ErrorType Map::StartPan(InputMessage* request) {
  int32_t x = 0;
  int32_t y = 0;
  ErrorType status = ReadPoint(request, &x, &y);
  if (status == kErrNone) status = GetProxy()->StartPan(x, y);
  return Reply(status, request);
}

ErrorType Map::PanChanged(InputMessage* request) {
  int32_t x = 0;
  int32_t y = 0;
  ErrorType status = ReadPoint(request, &x, &y);
  if (status == kErrNone) status = GetProxy()->PanChanged(x, y);
  return Reply(status, request);
}

// Reads "x,y,curve,duration" with an optional boolean at the end: "120,80,Linear,0.5" leaves keep
// false, "120,80,Linear,0.5,yes" sets it.
ErrorType Map::MoveTo(InputMessage* request) {
  int32_t x = 0;
  int32_t y = 0;
  int curve = 0;
  float duration = 0;
  bool keep = false;
  ErrorType status = ReadPoint(request, &x, &y);
  if (status == kErrNone) status = request->ReadChar(',');
  libutils::VornString<> name;
  if (status == kErrNone) status = request->ReadIdentifier(&name);
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = request->ReadFloat(&duration);
  // A missing comma means that the option was left out, so the result of this ReadChar is not put
  // into status. Once the comma is there, a bad boolean is an error.
  if (status == kErrNone && request->ReadChar(',') == kErrNone) status = request->ReadBoolean(&keep);
  if (status == kErrNone) status = FindAnimationCurve(name, &curve);
  if (status == kErrNone) status = GetProxy()->MoveTo(x, y, static_cast<uint32_t>(curve), duration, keep);
  return Reply(status, request);
}

// Longitude comes before latitude, without the brackets and kind letter that GetWorldPosition
// writes: "13.5,52.5,Linear,1".
ErrorType Map::SetWorldPosition(InputMessage* request) {
  float longitude = 0;
  float latitude = 0;
  int curve = 0;
  float duration = 0;
  ErrorType status = request->ReadFloat(&longitude);
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = request->ReadFloat(&latitude);
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = ReadCurveDuration(request, &curve, &duration);
  if (status == kErrNone) {
    status = GetProxy()->SetWorldPosition(longitude, latitude, static_cast<uint32_t>(curve), duration);
  }
  return Reply(status, request);
}

ErrorType Map::GetWorldPosition(InputMessage* request) {
  float longitude = 0;
  float latitude = 0;
  ErrorType status = GetProxy()->GetPublishedWorldPosition(&longitude, &latitude);
  if (status != kErrNone) return Reply(status, request);
  OutputMessage* message = CreateStatusPrefix(kErrNone, request);
  if (message == nullptr) return Reply(kErrNoMemory, request);
  int written = message->PutRaw("[C,");
  if (written == libcommon::parsing::kParseDone) written = message->PutFloat(longitude);
  if (written == libcommon::parsing::kParseDone) written = message->PutChar(',');
  if (written == libcommon::parsing::kParseDone) written = message->PutFloat(latitude);
  if (written == libcommon::parsing::kParseDone) written = message->PutRaw("]\n");
  // A half-written message is dropped and replaced by a plain error status. Up to SendMessage the
  // message belongs to this function, which therefore deletes it.
  if (written != libcommon::parsing::kParseDone) {
    delete message;
    return Reply(PutResult(written), request);
  }
  return SendMessage(message);
}

ErrorType Map::EndPan(InputMessage* request) { return Reply(GetProxy()->EndPan(), request); }

ErrorType Map::StopAnimations(InputMessage* request) { return Reply(GetProxy()->StopAnimations(), request); }

// Reads "[dx,dy],speed,curve,duration", for example "[40,-10],1.5,Linear,0.3". The curve is looked
// up before the duration is read, so an unknown name is reported even if the rest is malformed.
ErrorType Map::Swipe(InputMessage* request) {
  int32_t dx = 0;
  int32_t dy = 0;
  float speed = 0;
  int curve = 0;
  float duration = 0;
  libutils::VornString<> name;
  ErrorType status = request->ReadChar('[');
  if (status == kErrNone) status = ReadPoint(request, &dx, &dy);
  if (status == kErrNone) status = request->ReadChar(']');
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = request->ReadFloat(&speed);
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = request->ReadIdentifier(&name);
  if (status == kErrNone) status = FindAnimationCurve(name, &curve);
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = request->ReadFloat(&duration);
  if (status == kErrNone) status = GetProxy()->Swipe(dx, dy, speed, static_cast<uint32_t>(curve), duration);
  return Reply(status, request);
}

// Takes the same text as ReadCurveDuration but looks the name up before the comma: "Bogus" alone
// gives kErrNotSupported here, where the helper would report the missing comma.
ErrorType Map::ZoomToWorldOverview(InputMessage* request) {
  int curve = 0;
  float duration = 0;
  libutils::VornString<> name;
  ErrorType status = request->ReadIdentifier(&name);
  if (status == kErrNone) status = FindAnimationCurve(name, &curve);
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = request->ReadFloat(&duration);
  if (status == kErrNone) status = GetProxy()->ZoomToWorldOverview(static_cast<uint32_t>(curve), duration);
  return Reply(status, request);
}

// Animations are stopped first, here and in PopContext, so that none begun earlier runs on across
// the change of context. The result of the stop is not reported.
ErrorType Map::PushContext(InputMessage* request) {
  GetProxy()->StopAnimations();
  return Reply(GetProxy()->PushContext(), request);
}

ErrorType Map::PopContext(InputMessage* request) {
  GetProxy()->StopAnimations();
  return Reply(GetProxy()->PopContext(), request);
}

ErrorType Map::SetDpi(InputMessage* request) {
  int32_t dpi = 0;
  ErrorType status = request->ReadInt32(&dpi);
  // Checked before the cast: -1 as uint32 would be 4294967295.
  if (status == kErrNone && dpi < 1) status = kErrUnderflow;
  if (status == kErrNone) status = GetProxy()->SetDpi(static_cast<uint32_t>(dpi));
  // The layers are told once the proxy has the new value, and the proxy keeps it even if a layer
  // fails.
  if (status == kErrNone) status = NotifyDpiChanged();
  // A layer that fails the change still gets its client an answer.
  return Reply(status, request);
}

// Reads "[x,y]" and queues the change whether or not graphics are active, unlike SetBounds.
// kErrNone in the answer means that the task was accepted, not that the center has moved.
ErrorType Map::SetViewCenter(InputMessage* request) {
  int32_t x = 0;
  int32_t y = 0;
  ErrorType status = request->ReadChar('[');
  if (status == kErrNone) status = ReadPoint(request, &x, &y);
  if (status == kErrNone) status = request->ReadChar(']');
  if (status == kErrNone) {
    proxy::MapProxyST* p = GetProxy();
    AddRef();
    status = GetQueue()->Enqueue(
        [p, x, y] {
          p->SetViewCenter(x, y);
          return true;
        },
        [this] { Release(); });
    if (status != kErrNone) {
      Release();
      status = kErrNoMemory;
    }
  }
  return Reply(status, request);
}

ErrorType Map::SetLocatorWidth(InputMessage*) { return kErrNotSupported; }

// Reads "[t0,t1][a0,a1],curve": there is no comma between the two bracket pairs but one before the
// curve, as in "[30,60][100,5000],Linear".
ErrorType Map::SetPerspectiveSettings(InputMessage* request) {
  float tilts[2] = {0, 0};
  float altitudes[2] = {0, 0};
  int curve = 0;
  libutils::VornString<> name;
  ErrorType status = request->ReadChar('[');
  if (status == kErrNone) status = request->ReadFloat(&tilts[0]);
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = request->ReadFloat(&tilts[1]);
  if (status == kErrNone) status = request->ReadChar(']');
  if (status == kErrNone) status = request->ReadChar('[');
  if (status == kErrNone) status = request->ReadFloat(&altitudes[0]);
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = request->ReadFloat(&altitudes[1]);
  if (status == kErrNone) status = request->ReadChar(']');
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = request->ReadIdentifier(&name);
  if (status == kErrNone) status = FindAnimationCurve(name, &curve);
  if (status == kErrNone) status = GetProxy()->SetPerspectiveSettings(tilts, altitudes, static_cast<uint32_t>(curve));
  return Reply(status, request);
}

// Builds its own reply, as GetWorldPosition does, because a bare status from Reply could not carry
// the yes or no.
ErrorType Map::AreAnimationsRunning(InputMessage* request) {
  OutputMessage* message = CreateStatusPrefix(kErrNone, request);
  if (message == nullptr) return Reply(kErrNoMemory, request);
  int written = message->PutRaw(GetProxy()->AreAnimationsRunning() ? "yes\n" : "no\n");
  if (written != libcommon::parsing::kParseDone) {
    delete message;
    return Reply(PutResult(written), request);
  }
  return SendMessage(message);
}

ErrorType Map::ResetHighlight(InputMessage* request) {
  ErrorType status = kErrNone;
  for (AbstractLayer* layer : layers_) {
    status = layer->ResetHighlight();
    if (status != kErrNone) break;
  }
  return Reply(status, request);
}

// Looks up a child by its full path: in a map named "main" the identifier "pins" becomes
// "main.pins". The object found need not be a layer, so callers check its type and parent. A
// missing root object counts as not found.
ErrorType Map::FindChildLayer(InputMessage* request, AbstractManagedObject** object) {
  libutils::VornString<> name;
  ErrorType error_ck = request->ReadIdentifier(&name);
  if (error_ck != kErrNone) return error_ck;
  RootObject* root = Qeld::GetInstanceRoot();
  const std::string path = std::string(GetName().GetText(), GetName().GetByteLength()) + "." +
                           std::string(name.GetText(), name.GetByteLength());
  *object = root != nullptr ? root->FindObject(path) : nullptr;
  return *object != nullptr ? kErrNone : kErrNotFound;
}

// Makes a layer from "name" or "name,attributes" and puts it directly behind pois_layer_. An error
// after the layer was made undoes the creation.
ErrorType Map::CreateLayer(InputMessage* request) {
  libutils::VornString<> name;
  ErrorType status = request->ReadIdentifier(&name);
  if (status != kErrNone) return Reply(status, request);
  MapLayer* layer = new MapLayer();
  if (layer == nullptr) return Reply(kErrNoMemory, request);
  status = layer->Construct(this, name, GetProxy());
  if (status == kErrNone && request->ReadChar(',') == kErrNone) {
    status = layer->SetAttributes(request);
    layer->SendStatusMessage(status, request);
  }
  if (status == kErrNone) {
    status = AddLayerAfter(layer, FindLayer(pois_layer_));
  }
  if (status != kErrNone) {
    // The layer leaves the stack before its reference is given up, or layers_ could keep a dead
    // pointer. remove does nothing if the layer was not added; it is needed when AddLayerAfter
    // inserted it and starting its graphics failed.
    layers_.remove(layer);
    layer->Destruct();
    layer->ReleaseParentReference();
  }
  return Reply(status, request);
}

// The layer leaves the stack before its object is destroyed, so no later frame reaches it. Route
// layers live in the group and not on the stack, so RemoveLayer answers kErrNotFound for them;
// DestroyRouteLayer handles those.
ErrorType Map::DestroyLayer(InputMessage* request) {
  AbstractManagedObject* object = nullptr;
  ErrorType status = FindChildLayer(request, &object);
  AbstractLayer* layer = nullptr;
  if (status == kErrNone) {
    layer = dynamic_cast<AbstractLayer*>(object);
    // A default layer stays: the map keeps using it.
    if (layer == nullptr || IsDefaultLayer(layer) || object->GetParent() != this) status = kErrArgument;
  }
  if (status == kErrNone) status = RemoveLayer(layer);
  if (status != kErrNone) return Reply(status, request);
  return layer->DestroyLayerObject(request);
}

ErrorType Map::CreateNavigationLayer(InputMessage* request) {
  // The anchor is checked before the layer is made, so a missing route group costs no set-up.
  if (FindLayer(route_layer_group_) == layers_.end()) return Reply(kErrNotFound, request);
  libutils::VornString<> name;
  ErrorType status = request->ReadIdentifier(&name);
  if (status != kErrNone) return Reply(status, request);
  NavigationLayer* layer = new NavigationLayer();
  if (layer == nullptr) return Reply(kErrNoMemory, request);
  status = layer->Construct(this, name, GetProxy());
  if (status == kErrNone) status = layer->ReadMonitor(request);
  if (status == kErrNone) status = AddLayerAfter(layer, FindLayer(route_layer_group_));
  if (status != kErrNone) {
    layers_.remove(layer);
    layer->Destruct();
    layer->ReleaseParentReference();
  }
  return Reply(status, request);
}

// Navigation layers sit on the same stack as those of CreateLayer, so the same removal serves
// both.
ErrorType Map::DestroyNavigationLayer(InputMessage* request) { return DestroyLayer(request); }

// The layer joins route_layer_group_ and not layers_, so it moves with the group in
// MoveRouteLayersUp and MoveRouteLayersDown.
ErrorType Map::CreateRouteLayer(InputMessage* request) {
  libutils::VornString<> name;
  ErrorType status = request->ReadIdentifier(&name);
  if (status != kErrNone) return Reply(status, request);
  RouteLayer* layer = new RouteLayer();
  if (layer == nullptr) return Reply(kErrNoMemory, request);
  status = layer->Construct(this, name, GetProxy());
  if (status == kErrNone) status = layer->ReadRouteAndMonitor(request);
  // A route shown during an overview joins it.
  if (status == kErrNone && overview_active_) status = layer->SetOverviewMode(&overview_active_);
  if (status == kErrNone) status = route_layer_group_->AddLayer(layer);
  if (status != kErrNone) {
    // The layer may not have been added yet, so the answer of RemoveLayer is ignored here.
    route_layer_group_->RemoveLayer(layer);
    layer->Destruct();
    layer->ReleaseParentReference();
  }
  return Reply(status, request);
}

ErrorType Map::DestroyRouteLayer(InputMessage* request) {
  AbstractManagedObject* object = nullptr;
  ErrorType status = FindChildLayer(request, &object);
  AbstractLayer* layer = nullptr;
  if (status == kErrNone) {
    layer = dynamic_cast<AbstractLayer*>(object);
    if (layer == nullptr || object->GetParent() != this) status = kErrArgument;
  }
  // Out of the group first, so that the group does not keep a pointer to a layer about to be
  // destroyed.
  if (status == kErrNone) status = route_layer_group_->RemoveLayer(layer);
  if (status != kErrNone) return Reply(status, request);
  return layer->DestroyLayerObject(request);
}

}  // namespace api
}  // namespace libqeld
