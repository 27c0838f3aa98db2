#include "libqeld/proxy/store_layer_proxy.h"

#include <algorithm>
#include <cmath>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/map/world/polygon.h"
#include "libqeld/map/world/storemap/polygons/iterator.h"
#include "libqeld/products/file.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace proxy {

namespace {

struct DefaultColor {
  const char* key;
  graphics::Color color;
};

constexpr DefaultColor kDefaultColors[] = {
    {"store_background", {88, 89, 91, 255}},
    {"store_boundary_line", {88, 89, 91, 255}},
    {"default_state", {200, 200, 200, 255}},
    {"highlight_state", {155, 191, 67, 255}},
};

}  // namespace

ErrorType StoreLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  if (error_ck != kErrNone) return error_ck;
  map::ColorScheme* day = map != nullptr ? map->GetDayColorScheme() : nullptr;
  if (day == nullptr) return kErrNone;
  for (const DefaultColor& entry : kDefaultColors) {
    error_ck = day->LoadDynamic(libutils::VornString<>(entry.key), entry.color);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType StoreLayerProxy::ReleaseGraphics() {
  ErrorType error_ck = BaseLayerProxy::ReleaseGraphics();
  ResetHighlight();
  return error_ck;
}

ErrorType StoreLayerProxy::ResetHighlight() {
  highlighted_.clear();
  return kErrNone;
}

ErrorType StoreLayerProxy::Load(products::File* file) {
  if (file->GetProductType() != products::kProductTypeStoreMap) return kErrNone;
  MapProxyST* view = GetMap();
  products::File* store = view != nullptr && view->GetMapManager() != nullptr ? view->GetMapManager()->GetStoreMap()
                                                                               : nullptr;
  if (store == nullptr) {
    // The layer keeps working without a store map.
    QELD_ERROR_LINE(kErrGeneral);
    return kErrNone;
  }
  store_map_ = static_cast<map::StoreMapFile*>(store);
  return kErrNone;
}

ErrorType StoreLayerProxy::Unload(products::File* file) {
  if (file == store_map_) store_map_ = nullptr;
  return kErrNone;
}

ErrorType StoreLayerProxy::SetCountryCodeState(uint32_t code, const libutils::VornString<>& state) {
  map::ColorScheme* scheme = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  if (scheme == nullptr || scheme->GetNamedColors().Find(state) == nullptr) return kErrNotFound;
  states_[code] = std::string(state.GetText(), state.GetByteLength());
  return kErrNone;
}

ErrorType StoreLayerProxy::ResetCountryCodeStates() {
  states_.clear();
  return kErrNone;
}

bool StoreLayerProxy::GetCountryCodeState(uint32_t code, std::string* state) const {
  auto found = states_.find(code);
  if (found == states_.end()) return false;
  *state = found->second;
  return true;
}

ErrorType StoreLayerProxy::HighlightCountry(uint32_t code) {
  if (std::find(highlighted_.begin(), highlighted_.end(), code) == highlighted_.end()) highlighted_.push_back(code);
  return kErrNone;
}

ErrorType StoreLayerProxy::GetCountryBBox(uint32_t code, math::Aabb2D<int32_t>* box) {
  if (store_map_ == nullptr) return kErrNone;
  map::world::LeafIdList cells;
  ErrorType error_ck = store_map_->GetCountryCodeLeafs(code, &cells);
  // A country the index does not list has no polygon.
  if (error_ck == kErrNotFound) return kErrNone;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const map::GridHeader& grid = store_map_->GetGridIndex()->GetHeader();
  map::world::storemap::polygons::Iterator<true> iterator;
  error_ck = iterator.Construct(store_map_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  bool first = true;
  map::world::Polygon polygon;
  for (uint32_t cell : cells) {
    if (grid.rows <= 0) break;
    const uint32_t rows = static_cast<uint32_t>(grid.rows);
    const math::Aabb2D<int> cell_box = grid.CellBox(cell / rows, cell % rows);
    const int centre_x = static_cast<int>((static_cast<int64_t>(cell_box.minX) + cell_box.maxX) / 2);
    const int centre_y = static_cast<int>((static_cast<int64_t>(cell_box.minY) + cell_box.maxY) / 2);
    map::StoreMapFile::LeafList leaves;
    error_ck = store_map_->GetLeafSet(math::Aabb2D<int>(centre_x, centre_y, centre_x, centre_y), &leaves);
    for (const map::GridLeaf& leaf : leaves) {
      if (error_ck == kErrNone) error_ck = iterator.Prepare(leaf);
      if (error_ck == kErrNone) error_ck = iterator.Begin();
      while (error_ck == kErrNone && (error_ck = iterator.Next(&polygon)) == kErrNone) {
        if (polygon.id < 0 || static_cast<uint32_t>(polygon.id) != code) continue;
        for (uint32_t i = 0; i < polygon.GetPointCount(); ++i) {
          const auto& p = polygon.GetPoint(i);
          if (first) {
            *box = math::Aabb2D<int32_t>(p.x, p.y, p.x, p.y);
            first = false;
          } else {
            box->AddPoint(p.x, p.y);
          }
        }
      }
      if (error_ck == kErrIteratorEnd) error_ck = kErrNone;
    }
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

uint32_t StoreLayerProxy::Pick(int32_t x, int32_t y) {
  MapProxyST* view = GetMap();
  if (store_map_ == nullptr || view == nullptr) return kNoCountry;
  const graphics::scene::CameraSceneNode* camera = view->GetCamera();
  double ground[3] = {0, 0, 0};
  if (camera->ScreenToWorld(x, y, ground) != kErrNone) return kNoCountry;
  const double kLimit = 2147483647.0;
  if (!(std::fabs(ground[0]) < kLimit) || !(std::fabs(ground[1]) < kLimit)) return kNoCountry;
  int32_t code = -1;
  if (store_map_->PickCountry(static_cast<int32_t>(ground[0]), static_cast<int32_t>(ground[1]),
                              camera->GetWorldScreenRay(x, y), &code) != kErrNone) {
    return kNoCountry;
  }
  return static_cast<uint32_t>(code);
}

}  // namespace proxy
}  // namespace libqeld
