/*
 * Keeps flags on crossroads, house numbers, settlements, postal codes and areas, and draws them in
 * screen space at a fixed pixel size. Adding an item resolves it to a map point through a
 * searcher, stores it in one of three lists, and builds a textured quad for it when graphics are
 * up. The lists outlive the surface while the quads do not, so InitGraphics rebuilds the quads
 * from the stored points without reading the maps again. For each frame,
 * UpdateLayerTransformations has to run before Render, because it decides which flags are visible
 * and where they stand.
 */
#include "libqeld/proxy/highlight_flags_layer_proxy.h"

#include <climits>
#include <cmath>

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/map/apt/apt_struct.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/apt_generic_point_reader.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/node_id.h"
#include "libqeld/map/searcher.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/proxy/label_quad.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/proxy/map_searcher.h"
#include "libqeld/resources/country_formats_map.h"

namespace libqeld {
namespace proxy {

using graphics::renderer::RenderingEngineInterface;
using graphics::scene::Texture;
using graphics::scene::TextureManager;
using graphics::scene::VisualSceneNode;

namespace {

// Resource name of the one image shared by all flags; GetFlagBBox loads it too, so the box follows
// the size of the image drawn.
constexpr char kFlagTexture[] = "point_on_map_flag";

// The coordinates are left out of the comparison: a caller's item has not been resolved yet, so
// its x and y say nothing about identity.
bool SameCrossroad(const HighlightFlagsLayerProxy::CrossroadInfo& a, const HighlightFlagsLayerProxy::CrossroadInfo& b) {
  return a.mapId == b.mapId && a.nodeId == b.nodeId;
}

// Position and house number both count whatever the kind is, so two houses on the same element are
// separate items. The road key does not take part.
bool SameHouseNumber(const HighlightFlagsLayerProxy::HouseNumberInfo& a,
                     const HighlightFlagsLayerProxy::HouseNumberInfo& b) {
  return a.mapId == b.mapId && a.kind == b.kind && a.elementId == b.elementId && a.position == b.position &&
         a.houseNumber == b.houseNumber;
}

// Settlements, postal codes and areas share one list, so the kind must match as well: settlement 7
// and area 7 of one map are different items.
bool SameItem(const HighlightFlagsLayerProxy::GenericItemInfo& a, const HighlightFlagsLayerProxy::GenericItemInfo& b) {
  return a.mapId == b.mapId && a.kind == b.kind && a.id == b.id;
}

// A box of 2 x 2 map units: for the point (100, 50) it spans 99 to 101 and 49 to 51, so it has an
// extent even for a bare point.
void AroundPoint(int32_t x, int32_t y, math::Aabb2D<int32_t>* box) {
  box->minX = x - 1;
  box->minY = y - 1;
  box->maxX = x + 1;
  box->maxY = y + 1;
}

}  // namespace

// DestroyFlags empties the list and ReleaseGraphics nulls the camera, so destruction after a
// release finds nothing left to free.
HighlightFlagsLayerProxy::~HighlightFlagsLayerProxy() {
  DestroyFlags();
  delete screen_camera_;
}

ErrorType HighlightFlagsLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  const ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  // Everything it does happens on the GL thread.
  SetBackgroundUpdatesEnabled(false);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Prepared once here and applied by Render before the flags; blending and texturing are both
  // switched on for the flag image.
  flag_state_ = graphics::renderer::RenderState();
  flag_state_.color_write = 1;
  flag_state_.texturing = 1;
  flag_state_.blending = 1;
  flag_state_.blend_source = 4;
  flag_state_.blend_destination = 5;
  return kErrNone;
}

// --- Resolving items ---------------------------------------------------------------

ErrorType HighlightFlagsLayerProxy::WithSearcher(
    uint16_t map_id, const std::function<ErrorType(map::search::Searcher*, map::MapFile*)>& work) {
  // Failures are logged here, those returned by `work` included, so the resolvers built on this
  // pass their code on without logging it again.
  MapProxyST* map = GetMap();
  if (map == nullptr) return kErrNotInitialized;
  const ErrorType status = WithMapSearcher(map->GetMapManager(), map_id, work);
  if (status != kErrNone) QELD_ERROR_LINE(status);
  return status;
}

// The item's coordinates are written on success only; after a failure the item is as the caller
// gave it.
ErrorType HighlightFlagsLayerProxy::ResolveCrossroad(CrossroadInfo* item) {
  return WithSearcher(item->mapId, [item](map::search::Searcher* searcher, map::MapFile*) {
    map::units::Point2D point = {0, 0};
    const ErrorType status = searcher->GetNodeLocation(map::NodeId(item->nodeId), &point);
    if (status == kErrNone) {
      item->x = point.x;
      item->y = point.y;
    }
    return status;
  });
}

ErrorType HighlightFlagsLayerProxy::ResolveHouseNumber(HouseNumberInfo* item) {
  // Kind 1 is located along a street element by position, kind 2 by a numbered point on a street's
  // element, and kind 3 through the generic point reader. Other kinds are refused before a map is
  // opened.
  if (item->kind < 1 || item->kind > 3) {
    QELD_ERROR_LINE(kErrNotSupported);
    return kErrNotSupported;
  }
  // Null without a map view, but then WithSearcher returns kErrNotInitialized before it calls the
  // lambda, so the lambda does not meet that null.
  MapProxyST::ContentManager* manager = GetMap() != nullptr ? GetMap()->GetMapManager() : nullptr;
  return WithSearcher(item->mapId, [item, manager](map::search::Searcher* searcher, map::MapFile* file) {
    // The readers leave the point alone when they find no such place: that
    // is no place to flag.
    constexpr int32_t kUnset = INT32_MIN;
    map::units::Point2D point = {kUnset, kUnset};
    ErrorType status = kErrNone;
    if (item->kind == 1) {
      int32_t area = -1;
      int32_t postal = -1;
      status = searcher->GetStreetHouseNumberLocation(item->elementId, item->position, 0, &point, &area, &postal);
    } else {
      // Kinds 2 and 3 need the point file that belongs to this map file. It has to be set on the
      // searcher before either of the reads below.
      map::apt::File* points = nullptr;
      status = manager->FindAPTForMapFile(file, &points);
      if (status == kErrNone) status = searcher->SetAPTFile(points);
      if (status == kErrNone && item->kind == 2) {
        // The street's points on the wanted element, numbered from 1.
        map::apt::APTForStreetNameId streets;
        status = searcher->GetAPTStandard(item->roadKey, &streets);
        // After a failed read the loop does nothing. House number 3 takes At(2); number 0, or one
        // above the element's count, leaves the point unset, which ends as kErrNotFound below.
        for (const map::apt::StreetAPTEdgeId* edge : streets) {
          if (status != kErrNone || edge->id != item->elementId) continue;
          if (item->houseNumber == 0 || item->houseNumber > edge->Count()) break;
          point = edge->At(item->houseNumber - 1)->position;
        }
      } else if (status == kErrNone) {
        // Kind 3. Without a reader the status stays kErrNone and the point unset, so the check
        // below still reports kErrNotFound.
        map::AptGenericPointReader* reader = searcher->apt_generic_reader();
        map::units::Point2D access = {0, 0};
        if (reader != nullptr) {
          status = reader->GetAPTLocation(static_cast<uint32_t>(item->elementId), item->houseNumber, &point, &access);
        }
      }
    }
    // Turns a read that succeeded without giving a place into an error; otherwise AddItem would
    // list the item with INT32_MIN coordinates.
    if (status == kErrNone && point.x == kUnset && point.y == kUnset) status = kErrNotFound;
    if (status == kErrNone) {
      item->x = point.x;
      item->y = point.y;
    }
    return status;
  });
}

ErrorType HighlightFlagsLayerProxy::ResolveGeneric(GenericItemInfo* item) {
  return WithSearcher(item->mapId, [item](map::search::Searcher* searcher, map::MapFile*) {
    map::units::Point2D point = {0, 0};
    uint8_t display_class = 0;
    // Stands for a kind that none of the branches below handles.
    ErrorType status = kErrNotSupported;
    if (item->kind == kSettlement) {
      // The location call wants the settlement's area too, so the area is looked up first; if that
      // fails, its code is returned and no location is read.
      int32_t area = -1;
      status = searcher->GetAreaIdForSettlement(item->id, &area);
      if (status == kErrNone) {
        status = searcher->GetSettlementDisplayClassAndLocation(item->id, static_cast<uint32_t>(area), &display_class,
                                                                &point);
      }
    } else if (item->kind == kPostalCode) {
      status = searcher->GetPostalcodeLocation(item->id, map::search::Searcher::kNone, &point);
    } else if (item->kind == kArea) {
      status = searcher->GetAreaDisplayClassAndLocation(item->id, &display_class, &point);
    }
    if (status == kErrNone) {
      item->x = point.x;
      item->y = point.y;
    }
    return status;
  });
}

// --- Items ---------------------------------------------------------------------------

template <class Info, class Same, class Resolve>
ErrorType HighlightFlagsLayerProxy::AddItem(std::vector<Info>* list, Info item, Same same, Resolve resolve) {
  // Duplicates are turned away before resolving, so a repeated add costs no map access and puts no
  // second flag on the same spot.
  for (const Info& flagged : *list) {
    if (same(flagged, item)) {
      QELD_ERROR_LINE(kErrAlreadyExists);
      return kErrAlreadyExists;
    }
  }
  ErrorType error_ck = resolve(&item);
  if (error_ck != kErrNone) return error_ck;
  // Listed before the flag is made: if CreateHighlightFlag fails, its code is returned but the
  // item stays, and the next InitGraphics tries its flag again.
  list->push_back(item);
  // Without a surface the flag comes with the next InitGraphics.
  if (IsGraphicsInitialised()) error_ck = CreateHighlightFlag(item.x, item.y);
  return error_ck;
}

// An item already flagged answers with the extent of its flag, from the stored point. Any other is
// resolved on a local copy and answers with the small box around its point; it is not added to the
// list.
template <class Info, class Same, class Resolve>
ErrorType HighlightFlagsLayerProxy::ItemBBox(const std::vector<Info>& list, Info item, Same same, Resolve resolve,
                                             math::Aabb2D<int32_t>* box) {
  for (const Info& flagged : list) {
    if (same(flagged, item)) return GetFlagBBox(flagged.x, flagged.y, box);
  }
  const ErrorType error_ck = resolve(&item);
  if (error_ck != kErrNone) return error_ck;
  AroundPoint(item.x, item.y, box);
  return kErrNone;
}

ErrorType HighlightFlagsLayerProxy::AddAndHighlightCrossroad(CrossroadInfo item) {
  return AddItem(&crossroads_, item, SameCrossroad, [this](CrossroadInfo* i) { return ResolveCrossroad(i); });
}

ErrorType HighlightFlagsLayerProxy::AddAndHighlightHouseNumber(HouseNumberInfo item) {
  return AddItem(&house_numbers_, item, SameHouseNumber, [this](HouseNumberInfo* i) { return ResolveHouseNumber(i); });
}

ErrorType HighlightFlagsLayerProxy::AddGeneric(GenericItemInfo item) {
  return AddItem(&generic_items_, item, SameItem, [this](GenericItemInfo* i) { return ResolveGeneric(i); });
}

// The kind is overwritten, so whatever the caller put there has no effect; the postal code and
// area variants work the same way.
ErrorType HighlightFlagsLayerProxy::AddAndHighlightSettlement(GenericItemInfo item) {
  item.kind = kSettlement;
  return AddGeneric(item);
}

ErrorType HighlightFlagsLayerProxy::AddAndHighlightPostalCode(GenericItemInfo item) {
  item.kind = kPostalCode;
  return AddGeneric(item);
}

ErrorType HighlightFlagsLayerProxy::AddAndHighlightArea(GenericItemInfo item) {
  item.kind = kArea;
  return AddGeneric(item);
}

ErrorType HighlightFlagsLayerProxy::GetCrossroadBBox(CrossroadInfo item, math::Aabb2D<int32_t>* box) {
  return ItemBBox(crossroads_, item, SameCrossroad, [this](CrossroadInfo* i) { return ResolveCrossroad(i); }, box);
}

ErrorType HighlightFlagsLayerProxy::GetHouseNumberBBox(HouseNumberInfo item, math::Aabb2D<int32_t>* box) {
  return ItemBBox(house_numbers_, item, SameHouseNumber, [this](HouseNumberInfo* i) { return ResolveHouseNumber(i); },
                  box);
}

ErrorType HighlightFlagsLayerProxy::GetGenericBBox(GenericItemInfo item, math::Aabb2D<int32_t>* box) {
  return ItemBBox(generic_items_, item, SameItem, [this](GenericItemInfo* i) { return ResolveGeneric(i); }, box);
}

// The kind is set before the lookup because SameItem compares it; with another kind a flagged
// settlement would not be found in the shared list.
ErrorType HighlightFlagsLayerProxy::GetSettlementBBox(GenericItemInfo item, math::Aabb2D<int32_t>* box) {
  item.kind = kSettlement;
  return GetGenericBBox(item, box);
}

ErrorType HighlightFlagsLayerProxy::GetPostalCodeBBox(GenericItemInfo item, math::Aabb2D<int32_t>* box) {
  item.kind = kPostalCode;
  return GetGenericBBox(item, box);
}

ErrorType HighlightFlagsLayerProxy::GetAreaBBox(GenericItemInfo item, math::Aabb2D<int32_t>* box) {
  item.kind = kArea;
  return GetGenericBBox(item, box);
}

// Needs the map's POI resources and a camera, since the flag's extent depends on the current
// scale: the same flag gives another box after zooming.
ErrorType HighlightFlagsLayerProxy::GetFlagBBox(int32_t x, int32_t y, math::Aabb2D<int32_t>* box) {
  MapProxyST* map = GetMap();
  if (map == nullptr || map->GetMapManager()->GetPoiResources() == nullptr) {
    QELD_ERROR_LINE(kErrNotLoaded);
    return kErrNotLoaded;
  }
  if (map->GetCamera() == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  ErrorType status = kErrNotFound;
  TextureManager* textures = TextureManager::GetInstance();
  Texture* flag = textures != nullptr ? textures->LoadFromResourceID(libutils::VornString<>(kFlagTexture), &status)
                                      : nullptr;
  if (flag == nullptr) {
    // A null texture must not be reported as success, even when the loader left the status at
    // kErrNone.
    if (status == kErrNone) status = kErrNotFound;
    QELD_ERROR_LINE(status);
    return status;
  }
  // Pixel sizes are divided by the camera's second scale. An image of 32 x 48 pixels at scale 0.5
  // gives a half width of 32 and a height of 96, so a flag at x 1000 spans 968 to 1032.
  const double s = map->GetCamera()->GetContext().scale[1];
  const double half_width = flag->image_width / 2.0 / s;
  const double height = flag->image_height / s;
  // The texture was loaded for its size alone; the reference goes back once both dimensions have
  // been read.
  textures->ReleaseTexture(flag);
  box->minX = static_cast<int32_t>(std::lround(x - half_width));
  box->maxX = static_cast<int32_t>(std::lround(x + half_width));
  // The flag stands on its point, so the box starts at y and extends to one side only, unlike the
  // width, which is centred.
  box->minY = y;
  box->maxY = static_cast<int32_t>(std::lround(y + height));
  return kErrNone;
}

// --- Flags -------------------------------------------------------------------------------

ErrorType HighlightFlagsLayerProxy::CreateHighlightFlag(int32_t x, int32_t y) {
  TextureManager* textures = TextureManager::GetInstance();
  ErrorType status = kErrNotFound;
  Texture* texture = textures != nullptr
                         ? textures->LoadFromResourceID(libutils::VornString<>(kFlagTexture), &status)
                         : nullptr;
  if (texture == nullptr) {
    if (status == kErrNone) status = kErrNotFound;
    QELD_ERROR_LINE(status);
    return status;
  }
  texture->wrap_s = graphics::scene::kWrapClampToEdge;
  texture->wrap_t = graphics::scene::kWrapClampToEdge;
  const float width = static_cast<float>(texture->image_width);
  const float height = static_cast<float>(texture->image_height);
  auto* quad = new graphics::scene::GeometryInstance<float>();
  auto* node = new VisualSceneNode<float>();
  auto* flag = new Flag();
  if (quad == nullptr || node == nullptr || flag == nullptr ||
      quad->Construct(graphics::scene::kGeometryTypeTriangleStrip, graphics::kVertexTypeP2FT2F, 4u) != kErrNone) {
    if (quad != nullptr) quad->Release();
    delete node;
    delete flag;
    textures->ReleaseTexture(texture);
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  node->SetGeometryInstance(quad);
  node->SetTexture(texture);
  flag->node = node;
  flag->x = x;
  flag->y = y;
  // Centred on the point, its foot on it.
  flag->anchor_x = -width / 2;
  const math::Aabb2D<float>& r = texture->rectangle;
  status = AddTexturedQuad(quad, width, height, r.minX, r.minY, r.maxX, r.maxY);
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  // A missing engine and a refused node are both reported as kErrNoMemory. The node is loaded only
  // after its quad has been filled.
  if (status == kErrNone && (engine == nullptr || !engine->LoadNode(node))) status = kErrNoMemory;
  if (status != kErrNone) {
    // The texture is detached before the node is deleted, then released through the manager, so
    // its reference is given back in one place. DestroyFlags keeps the same order.
    node->SetTexture(nullptr);
    delete node;
    delete flag;
    textures->ReleaseTexture(texture);
    QELD_ERROR_LINE(status);
    return status;
  }
  flags_.push_back(flag);
  return kErrNone;
}

void HighlightFlagsLayerProxy::DestroyFlags() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  for (Flag* flag : flags_) {
    // The engine lets go of the node while it still exists; deleting it first would leave the
    // engine with a dangling pointer.
    if (engine != nullptr) engine->UnloadNode(flag->node);
    Texture* texture = flag->node->GetTexture();
    flag->node->SetTexture(nullptr);
    delete flag->node;
    if (texture != nullptr && TextureManager::HasInstance()) TextureManager::GetInstance()->ReleaseTexture(texture);
    delete flag;
  }
  flags_.clear();
}

std::vector<map::units::Point2D> HighlightFlagsLayerProxy::GetShownFlags() const {
  std::vector<map::units::Point2D> out;
  for (const Flag* flag : flags_) {
    if (flag->visible) out.push_back({flag->x, flag->y});
  }
  return out;
}

ErrorType HighlightFlagsLayerProxy::InitGraphics() {
  ErrorType error_ck = BaseLayerProxy::InitGraphics();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (screen_camera_ == nullptr) {
    error_ck = NewScreenCamera(&screen_camera_);
    if (error_ck != kErrNone) return error_ck;
  }
  // Clears flags left from an earlier call, so that initialising twice does not draw each item
  // double.
  DestroyFlags();
  // Flags are drawn in list order, so after a rebuild house numbers come first, then crossroads,
  // then generic items, whatever order they were added in. The first failure ends the rebuild and
  // keeps the flags made so far.
  for (const HouseNumberInfo& item : house_numbers_) {
    error_ck = CreateHighlightFlag(item.x, item.y);
    if (error_ck != kErrNone) return error_ck;
  }
  for (const CrossroadInfo& item : crossroads_) {
    error_ck = CreateHighlightFlag(item.x, item.y);
    if (error_ck != kErrNone) return error_ck;
  }
  for (const GenericItemInfo& item : generic_items_) {
    error_ck = CreateHighlightFlag(item.x, item.y);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

ErrorType HighlightFlagsLayerProxy::ReleaseGraphics() {
  const ErrorType error_ck = BaseLayerProxy::ReleaseGraphics();
  // The items stay: their flags come back with the next surface.
  DestroyFlags();
  delete screen_camera_;
  // The null makes Render and UpdateLayerTransformations return early, and makes InitGraphics
  // create a new camera.
  screen_camera_ = nullptr;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The lists are cleared along with the flags; with the items left in place, the next InitGraphics
// would bring the flags back. An error from the base does not stop the clearing.
ErrorType HighlightFlagsLayerProxy::ResetHighlight() {
  const ErrorType error_ck = BaseLayerProxy::ResetHighlight();
  house_numbers_.clear();
  crossroads_.clear();
  generic_items_.clear();
  DestroyFlags();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType HighlightFlagsLayerProxy::UpdateLayerTransformations() {
  MapProxyST* map = GetMap();
  if (map == nullptr || map->GetCamera() == nullptr || screen_camera_ == nullptr || !IsGraphicsInitialised()) {
    return kErrNone;
  }
  const ErrorType error_ck = FollowViewport(screen_camera_, map);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const graphics::scene::CameraSceneNode& camera = *map->GetCamera();
  for (Flag* flag : flags_) {
    float sx = 0;
    float sy = 0;
    // Project runs only for points that pass the visibility test, and a failed projection hides
    // the flag too, so sx and sy are used only when they were computed.
    flag->visible = camera.IsVisible(math::Point2D<int32_t>{flag->x, flag->y}) &&
                    camera.Project(flag->x, flag->y, 0, &sx, &sy);
    if (!flag->visible) continue;
    math::Matrix4D translation;
    // Truncated to whole pixels so the image is not placed between them: a 32 pixel wide flag
    // projected to x 100.7 has its left edge at 84.7, drawn at 84.
    translation.Translation(math::Vector3D<float>(std::trunc(sx + flag->anchor_x), std::trunc(sy), 0));
    flag->node->SetTransformation(screen_camera_->GetTransformation() * translation);
  }
  return kErrNone;
}

ErrorType HighlightFlagsLayerProxy::Render() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr || screen_camera_ == nullptr || flags_.empty()) return kErrNone;
  engine->SetRenderState(flag_state_);
  // The screen camera goes first, as the flags' transformations were built from it. Once a call
  // fails, the remaining flags are skipped and the first error is returned.
  ErrorType error_ck = engine->Render(screen_camera_);
  for (const Flag* flag : flags_) {
    if (error_ck == kErrNone && flag->visible) error_ck = flag->node->Render();
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace proxy
}  // namespace libqeld
