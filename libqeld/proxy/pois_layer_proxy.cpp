/*
 * Draws points of interest as screen-aligned icons over the map, with a pulsing glow under
 * highlighted ones. UpdateBackgroundTasks picks the quadtree leaves in view and copies the current
 * tables into pass_; LoadPass then reads the records, decodes their icons and hands finished Icons
 * to the GL thread, where AddNode takes them over. Each frame UpdateLayerTransformations places
 * the icons in order of priority and destroys those that find no room, and Render draws the rest.
 * Decoded textures are shared through a reference-counted cache under its own mutex, and loaded_
 * mirrors icons_ so that a pass does not load a POI twice.
 */
#include "libqeld/proxy/pois_layer_proxy.h"

#include <cmath>
#include <cstring>

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/io/data_cache_istream.h"
#include "libqeld/map/display_scheme.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/memory/memory_manager.h"
#include "libqeld/proxy/label_quad.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/resources/poi_file.h"
#include "libqeld/resources/poi_reader.h"
#include "osal/osal_image.h"

namespace libqeld {
namespace proxy {

using graphics::renderer::RenderingEngineInterface;
using graphics::scene::CameraSceneNode;
using graphics::scene::Texture;
using graphics::scene::TextureManager;
using graphics::scene::VisualSceneNode;

namespace {

// The glow's texture stays with the texture manager and goes back through ReleaseTexture, unlike
// an icon's texture, which its node owns.
constexpr char kGlowTexture[] = "poi_highlight_glow";
// Icons larger than this on a side are refused: a texture must stay within
// what GL ES 2 devices upload.
constexpr uint64_t kMaxIconSide = 2048;

// Returns the smallest power of two not below n: 33 gives 64, 64 stays 64 and 0 gives 1. n must
// not exceed 2^63, past which the shift wraps to 0 and the loop never ends.
uint64_t PowerOfTwoAtLeast(uint64_t n) {
  uint64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Bytes from the engine's allocator, given back on every path.
class EngineBlock {
 public:
  // A size above 32 bits yields a null block instead of a truncated allocation, and a size of 0
  // asks for one byte, so a null get() means failure and not an empty request.
  explicit EngineBlock(uint64_t size)
      : data_(size <= 0xFFFFFFFFu ? static_cast<uint8_t*>(memory::MemoryManager::GetInstance()->Alloc(
                                        static_cast<size_t>(size > 0 ? size : 1)))
                                  : nullptr) {}
  ~EngineBlock() {
    if (data_ != nullptr) memory::MemoryManager::GetInstance()->Free(data_);
  }
  // A copy would free the same block a second time.
  EngineBlock(const EngineBlock&) = delete;
  EngineBlock& operator=(const EngineBlock&) = delete;
  uint8_t* get() const { return data_; }
  // Hands the block to the caller, after which the destructor has nothing left to free.
  uint8_t* release() {
    uint8_t* out = data_;
    data_ = nullptr;
    return out;
  }

 private:
  uint8_t* data_;
};

}  // namespace

PoisLayerProxy::~PoisLayerProxy() {
  // No pass may outlive what it reads; the icons it handed over are placed
  // and go with the others.
  StopBackgroundTasksAndProcessQueue();
  // The icons go before the cache: ReleaseCachedIcons unloads a GL texture only when the cache
  // holds its last reference, so the nodes must have given up theirs first.
  UnloadAllPois();
  ClearIconCache();
  delete screen_camera_;
  delete view_camera_;
}

ErrorType PoisLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  // No pass while the camera position animation runs.
  SetUpdateDuringAnimations(false);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Textured with straight alpha, over everything, no depth.
  icon_state_ = graphics::renderer::RenderState();
  icon_state_.color_write = 1;
  icon_state_.texturing = 1;
  icon_state_.blending = 1;
  icon_state_.blend_source = 4;
  icon_state_.blend_destination = 5;
  return kErrNone;
}

// --- Tables ----------------------------------------------------------------------

bool PoisLayerProxy::IsClassVisible(uint32_t display_class, float altitude) const {
  const map::DisplayScheme* settings = GetMap() != nullptr ? GetMap()->GetDisplaySettings() : nullptr;
  // Without a map or a display scheme no class counts as visible, and a class outside the table is
  // refused before it is used as an index.
  if (settings == nullptr || display_class < kFirstClass || display_class > kLastClass) return false;
  const int32_t c = static_cast<int32_t>(display_class);
  // The second value of the pair is the lower altitude bound and the first the upper, both
  // inclusive: a pair of 5000 and 200 shows the class from 200 up to 5000.
  return settings->GetSecond(map::DisplayScheme::kPoiRanges, c) <= altitude &&
         altitude <= settings->GetFirst(map::DisplayScheme::kPoiRanges, c);
}

// Bit c stands for class c, so visible classes 2 and 5 give 0x24. The mask has 16 bits, which
// limits kLastClass to 15.
uint16_t PoisLayerProxy::WantedClassMask(float altitude) const {
  uint16_t mask = 0;
  for (uint32_t c = kFirstClass; c <= kLastClass; ++c) {
    if (IsClassVisible(c, altitude)) mask = static_cast<uint16_t>(mask | (1u << c));
  }
  return mask;
}

// Asks the live set, as placing an icon in a frame needs; a pass calls IsCategoryIn with its own
// copy instead.
bool PoisLayerProxy::IsCategoryVisible(uint32_t category) const {
  return IsCategoryIn(visible_categories_, category);
}

// Visibility hangs on the parent, not on the category itself: if the parent of category 12 is 3,
// it shows when 3 is in the set, whether or not 12 is. Until a category table is loaded nothing is
// visible.
bool PoisLayerProxy::IsCategoryIn(const std::set<uint32_t>& visible, uint32_t category) const {
  if (category_parents_.empty()) return false;
  // Ids start at 1, so 0 is refused like an id past the end of the table.
  if (category == 0 || category >= category_parents_.size()) {
    QELD_ERROR_LINE(kErrNotFound);
    return false;
  }
  return visible.count(category_parents_[category]) != 0;
}

ErrorType PoisLayerProxy::SetIconSizes(uint32_t default_size, uint32_t highlighted_size) {
  default_icon_size_ = default_size;
  highlighted_icon_size_ = highlighted_size;
  return kErrNone;
}

// The id is compared with the parents of the POIs' categories. Icons on screen follow at the next
// placement, which reads this set; the requested pass loads those that have become visible.
ErrorType PoisLayerProxy::SetCategoryVisibility(uint32_t category, bool visible) {
  if (visible) {
    visible_categories_.insert(category);
  } else {
    visible_categories_.erase(category);
  }
  RequestPass();
  return kErrNone;
}

// --- Products --------------------------------------------------------------------

products::File* PoisLayerProxy::GetResources() const {
  return GetMap() != nullptr ? GetMap()->GetMapManager()->GetPoiResources() : nullptr;
}

// Builds the table of parents indexed by category id. The old table goes first and the new one is
// swapped in only when complete, so a failed read leaves it empty, which hides all POIs that are
// not highlighted. Having no resources product is not an error.
ErrorType PoisLayerProxy::LoadCategories() {
  category_parents_.clear();
  auto* file = dynamic_cast<resources::PoiFile*>(GetResources());
  if (file == nullptr) return kErrNone;
  resources::PoiReader reader;
  uint32_t max_id = 0;
  ErrorType error_ck = reader.Construct(file);
  if (error_ck == kErrNone) error_ck = reader.GetCategoryMaxidInfo(&max_id);
  std::vector<uint32_t> parents;
  // The reader checks the table against its section, so max_id records exist.
  if (error_ck == kErrNone) parents.assign(static_cast<size_t>(max_id) + 1, 0);
  // The table has one element more than max_id so that max_id itself is a valid index: for 40 it
  // holds 41 entries, of which 1 to 40 are read and entry 0 stays 0.
  for (uint32_t id = 1; error_ck == kErrNone && id <= max_id; ++id) {
    uint8_t visible = 0;
    uint8_t level = 0;
    error_ck = reader.GetCategoryInfo(id, &parents[id], &visible, &level);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  category_parents_.swap(parents);
  return kErrNone;
}

ErrorType PoisLayerProxy::Load(products::File* file) {
  // No pass reads the files, the categories or the icons while they
  // change; the next one sees them.
  ErrorType error_ck = BaseLayerProxy::Load(file);
  if (file == nullptr) return error_ck;
  if (file->GetProductType() == products::kProductTypePoi) {
    auto* pois = dynamic_cast<map::pois::File*>(file);
    if (pois != nullptr) poi_files_.push_back(pois);
  } else if (file->GetProductType() == products::kProductTypePoiResources) {
    ClearIconCache();
    const ErrorType loaded = LoadCategories();
    // The categories are loaded even if the base layer failed, but the first error is the one
    // reported.
    if (error_ck == kErrNone) error_ck = loaded;
  }
  return error_ck;
}

ErrorType PoisLayerProxy::Unload(products::File* file) {
  ErrorType error_ck = BaseLayerProxy::Unload(file);
  if (file == nullptr) return error_ck;
  if (file->GetProductType() == products::kProductTypePoi) {
    for (auto it = poi_files_.begin(); it != poi_files_.end(); ++it) {
      if (*it == file) {
        poi_files_.erase(it);
        break;
      }
    }
    // The nodes' leaves name the product's reader.
    UnloadAllLeafNodes();
    // This drops the icons of every POI file, not just those of the one that goes.
    UnloadAllPois();
  } else if (file->GetProductType() == products::kProductTypePoiResources) {
    // The view takes the product out after its layers: forget its table
    // and its icons now.
    category_parents_.clear();
    ClearIconCache();
  }
  return error_ck;
}

// A leaf is matched to its file by the reader pointer it carries. Null means that no loaded file
// has that reader, which LoadNode reports as not found.
map::pois::File* PoisLayerProxy::FindFile(const map::pois::QuadtreeNode& leaf) const {
  for (map::pois::File* file : poi_files_) {
    if (file->GetReader() == leaf.reader) return file;
  }
  return nullptr;
}

// --- Icons -----------------------------------------------------------------------

ErrorType PoisLayerProxy::GetTextureForPoi(uint32_t category, uint32_t size, IconImage* out) {
  // On success out->texture carries a reference that the caller must give back: CreateIcon passes
  // it on to its node, GetPoiBBox releases it at once.
  products::File* resources = GetResources();
  auto* file = dynamic_cast<resources::PoiFile*>(resources);
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  // Evicted textures are gathered under the lock and let go after it, since letting them go can
  // involve GL work on another thread.
  std::vector<Texture*> dropped;
  ErrorType status = kErrNone;
  {
    std::lock_guard<std::mutex> hold(icon_cache_mutex_);
    status = GetCachedIcon(file, category, size, &dropped, out);
  }
  // The cache may have been emptied even though decoding then failed, so the dropped textures are
  // dealt with whatever the status is.
  if (dropped.empty()) return status;
  // What the cache let go may hold a GL texture: given back on the GL
  // thread (at once when no pass runs, so this is it).
  if (IsBackgroundIdle()) {
    ReleaseCachedIcons(dropped);
  } else if (AddGLThreadTask([dropped] { ReleaseCachedIcons(dropped); }) != kErrNone) {
    // The GL thread took no task, so only the references are given back and no GL unload is tried
    // from here.
    for (Texture* texture : dropped) texture->Release();
  }
  return status;
}

// The caller holds icon_cache_mutex_, also while an icon is being decoded, so with the cache on
// two threads asking for the same icon decode it once. Each successful return adds one reference
// for the caller, on top of the cache's own.
ErrorType PoisLayerProxy::GetCachedIcon(resources::PoiFile* file, uint32_t category, uint32_t size,
                                        std::vector<Texture*>* dropped, IconImage* out) {
  products::File* resources = file;
  // With the cache off, the reference made by DecodeIcon is simply the caller's.
  if (!icon_cache_enabled_) return DecodeIcon(file, category, size, out);
  // Icons of another resources product are of no use.
  if (resources != icon_source_) {
    TakeIconCache(dropped);
    icon_source_ = resources;
  }
  // The category fills the upper 32 bits and the size the lower: category 5 at size 32 gives
  // 0x0000000500000020, so one category can be cached at several sizes.
  const uint64_t key = (static_cast<uint64_t>(category) << 32) | size;
  auto found = icon_cache_.find(key);
  if (found != icon_cache_.end()) {
    found->second.texture->AddRef();
    *out = found->second;
    return kErrNone;
  }
  const ErrorType status = DecodeIcon(file, category, size, out);
  if (status != kErrNone) return status;
  const Texture::Resource* pixels = out->texture->GetResource();
  // The texture's size counts, not the image's: a 40 by 40 icon sits in a 64 by 64 texture and
  // costs 16384 bytes.
  const uint64_t bytes = static_cast<uint64_t>(pixels->width) * pixels->height * 4;
  // There is no eviction of single entries: when the new icon does not fit, the whole cache is
  // emptied and starts again.
  if (icon_cache_bytes_ + bytes > kMaxCachedIconBytes) {
    TakeIconCache(dropped);
    // TakeIconCache has reset the source. Without setting it again the next lookup would take the
    // product for a new one and empty the cache once more.
    icon_source_ = resources;
  }
  // An icon larger than the whole cache is simply not kept.
  if (bytes <= kMaxCachedIconBytes) {
    // The reference from decoding belongs to the caller; this one is the cache's.
    out->texture->AddRef();
    icon_cache_.emplace(key, *out);
    icon_cache_bytes_ += bytes;
  }
  return kErrNone;
}

void PoisLayerProxy::SetIconCacheEnabled(bool enabled) {
  // No pass reads the cache while it changes.
  StopBackgroundTasksAndProcessQueue();
  icon_cache_enabled_ = enabled;
  if (!enabled) ClearIconCache();
}

// Unloads the textures directly instead of through a GL task, so it belongs on the GL thread. The
// lock is held just while the entries are taken out.
void PoisLayerProxy::ClearIconCache() {
  std::vector<Texture*> dropped;
  {
    std::lock_guard<std::mutex> hold(icon_cache_mutex_);
    TakeIconCache(&dropped);
  }
  ReleaseCachedIcons(dropped);
}

// Moves the cache's references to `out` without changing any count, so the caller must release
// each of them. It needs icon_cache_mutex_ held.
void PoisLayerProxy::TakeIconCache(std::vector<Texture*>* out) {
  for (auto& entry : icon_cache_) out->push_back(entry.second.texture);
  icon_cache_.clear();
  icon_cache_bytes_ = 0;
  icon_source_ = nullptr;
}

void PoisLayerProxy::ReleaseCachedIcons(const std::vector<Texture*>& textures) {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  for (Texture* texture : textures) {
    // No icon shows it any more: its GL texture can go (a texture that
    // never reached the GPU has none).
    if (texture->GetReferenceCount() == 1 && engine != nullptr) engine->UnloadTexture(texture);
    // An icon that still shows the texture keeps it alive through its own reference.
    texture->Release();
  }
}

// Reads the encoded image from the product, decodes it into the corner of a texture with
// power-of-two sides and returns that texture with one reference. `out` is written on success
// only.
ErrorType PoisLayerProxy::DecodeIcon(resources::PoiFile* file, uint32_t category, uint32_t size, IconImage* out) {
  resources::PoiReader reader;
  uint32_t offset = 0;
  uint32_t length = 0;
  ErrorType status = reader.Construct(file);
  if (status == kErrNone) status = reader.GetMapIconOffset(category, size, &offset, &length);
  io::DataCacheIStream stream;
  if (status == kErrNone) status = stream.Construct(file, 0);
  // The size bounds the entry in the check below. That check subtracts because offset + length
  // could wrap in 32 bits: 0xFFFFFFF0 plus 0x20 would come out as 0x10 and pass.
  uint32_t file_size = 0;
  if (status == kErrNone) status = stream.Size(&file_size);
  // An entry reaching past the product's end is damage, not an allocation.
  if (status == kErrNone && (offset > file_size || length > file_size - offset)) status = kErrInvalidSize;
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return status;
  }
  EngineBlock encoded(length);
  if (encoded.get() == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  uint32_t read = 0;
  status = stream.Seek(offset);
  if (status == kErrNone && length > 0) status = stream.ReadBytes(encoded.get(), length, &read);
  // A short read counts as a failure, since the decoder would otherwise run into bytes that were
  // never filled.
  if (status == kErrNone && read != length) status = kErrEndOfStream;
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return status;
  }

  OsalImageInfo* image = OsalImageOpenMemory(encoded.get(), length, kOsalImageRgba);
  if (image == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  OsalImageHeader header{};
  status = kErrNone;
  // The row arithmetic below takes a row to be exactly width * 4 bytes, 96 for a width of 24, so
  // any other stride is refused along with empty and oversized images.
  if (OsalImageReadHeader(image, &header) != kOsalImageHeaderRead || header.format != kOsalImageRgba ||
      header.width == 0 || header.height == 0 || header.width > kMaxIconSide || header.height > kMaxIconSide ||
      header.stride != static_cast<int32_t>(header.width * 4)) {
    status = kErrNotSupported;
  }
  // Sizes in 64 bits: four bytes a pixel, power-of-two sides.
  const uint64_t w = header.width;
  const uint64_t h = header.height;
  const uint64_t texture_width = PowerOfTwoAtLeast(w);
  const uint64_t texture_height = PowerOfTwoAtLeast(h);
  const uint64_t texture_bytes = texture_width * texture_height * 4;
  // A refused image asks for no pixels, so its claimed size cannot drive a large allocation.
  EngineBlock pixels(status == kErrNone ? texture_bytes : 0);
  if (status == kErrNone && pixels.get() == nullptr) status = kErrNoMemory;
  if (status == kErrNone) {
    // The decoder fills only the image's part of the block. The texels beside and below it would
    // otherwise hold leftover memory.
    std::memset(pixels.get(), 0xFF, static_cast<size_t>(texture_bytes));
    const uint32_t row_step = static_cast<uint32_t>(texture_width * 4);
    uint64_t delivered = 0;
    // Rows come as the decoder has them; each call continues where it ended.
    while (delivered < w * h * 4) {
      // A call is taken to deliver whole rows. A 24 by 24 image has 96 bytes a row but a row_step
      // of 128 in its 32 by 32 texture: after 960 delivered bytes the next call starts at row 10,
      // at offset 1280.
      const uint64_t row = delivered / (w * 4);
      const int32_t got = OsalImageRead(image, pixels.get() + row * row_step,
                                        static_cast<uint32_t>(texture_bytes - row * row_step), &row_step);
      // Stopping here also ends the loop on a decoder that makes no progress; the byte count below
      // then turns the incomplete image into an error.
      if (got <= 0) break;
      delivered += static_cast<uint64_t>(got);
    }
    if (delivered != w * h * 4) status = kErrNotSupported;
  }
  // The image is closed before the status is looked at, so that a failed decode gives it up too,
  // and while the encoded bytes it was opened on still exist.
  OsalImageClose(image);
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return status;
  }

  auto* texture = new Texture();
  if (texture == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  status = texture->Construct();
  // The block's true size; the texture adopts it.
  if (status == kErrNone) {
    status = texture->LoadFromMemory(pixels.get(), static_cast<uint32_t>(texture_bytes),
                                     static_cast<uint32_t>(texture_width), static_cast<uint32_t>(texture_height),
                                     false);
  }
  if (status != kErrNone) {
    texture->Release();
    QELD_ERROR_LINE(status);
    return status;
  }
  // From here on the texture owns the pixels. Without this the block would be freed on return
  // while the texture still points at it; on the failure paths above, EngineBlock still frees it.
  pixels.release();
  texture->SetPixelFormat(graphics::scene::kPixelFormatRgba8888);
  texture->wrap_s = graphics::scene::kWrapClampToEdge;
  texture->wrap_t = graphics::scene::kWrapClampToEdge;
  // Nearest filtering relies on UpdatePoiVisibility placing icons at whole pixels.
  texture->mag_filter = graphics::scene::kFilterNearest;
  texture->min_filter = graphics::scene::kFilterNearest;
  // Neither side exceeds kMaxIconSide, so nothing is lost in 16 bits.
  texture->image_width = static_cast<uint16_t>(w);
  texture->image_height = static_cast<uint16_t>(h);
  out->texture = texture;
  out->width = static_cast<uint32_t>(w);
  out->height = static_cast<uint32_t>(h);
  return kErrNone;
}

// Builds a textured rectangle of the given pixel size that fades in once, or in and out when
// `pulse` is set. The texture is attached but not owned: on failure the caller still has to give
// it back.
VisualSceneNode<float>* PoisLayerProxy::CreateQuadNode(Texture* texture, uint32_t width, uint32_t height,
                                                       bool pulse) {
  auto* quad = new graphics::scene::GeometryInstance<float>();
  auto* node = new VisualSceneNode<float>();
  if (quad == nullptr || node == nullptr ||
      quad->Construct(graphics::scene::kGeometryTypeTriangleStrip, graphics::kVertexTypeP2FT2F, 4u) != kErrNone) {
    if (quad != nullptr) quad->Release();
    delete node;
    QELD_ERROR_LINE(kErrNoMemory);
    return nullptr;
  }
  const Texture::Resource* resource = texture->GetResource();
  // A missing or empty resource counts as one texel, which keeps the texture size passed on from
  // being zero.
  const float texture_width = resource != nullptr && resource->width > 0 ? static_cast<float>(resource->width) : 1;
  const float texture_height = resource != nullptr && resource->height > 0 ? static_cast<float>(resource->height) : 1;
  ErrorType status = AddLabelQuad(quad, static_cast<float>(width), static_cast<float>(height), texture_width,
                                  texture_height);
  // The node takes the quad before the quad's status is checked, so the failure path below has
  // just the node to delete.
  node->SetGeometryInstance(quad);
  node->SetTexture(texture);
  if (status == kErrNone) {
    status = pulse ? node->AddFadeInOutAnimator(icon_state_, kFadeInSeconds)
                   : node->AddFadeInAnimator(icon_state_, kFadeInSeconds);
  }
  if (status != kErrNone) {
    // The texture is detached first because the callers release it themselves when they get null.
    node->SetTexture(nullptr);
    delete node;
    QELD_ERROR_LINE(status);
    return nullptr;
  }
  return node;
}

PoisLayerProxy::Icon* PoisLayerProxy::CreateIcon(const map::pois::PoiRecord& record, uint32_t size,
                                                 bool highlighted) {
  IconImage image;
  if (GetTextureForPoi(record.category, size, &image) != kErrNone) return nullptr;
  VisualSceneNode<float>* node = CreateQuadNode(image.texture, image.width, image.height, false);
  if (node == nullptr) {
    image.texture->Release();
    return nullptr;
  }
  // From here deleting the node also gives back the texture reference, which is why the failure
  // path below no longer releases it.
  node->SetOwnsTexture(true);
  auto* icon = new Icon();
  if (icon == nullptr) {
    delete node;
    QELD_ERROR_LINE(kErrNoMemory);
    return nullptr;
  }
  const float w = static_cast<float>(image.width);
  const float h = static_cast<float>(image.height);
  icon->data.record = record;
  icon->data.id = record.identifier;
  icon->highlighted = highlighted;
  icon->size = size;
  icon->node = node;
  // The anchors lead from the projected point to the image's lower left corner, with y upwards and
  // the fraction kIconFoot of the height below the point. Were kIconFoot 0.25, an icon 40 high
  // would reach from -10 to 30 and its box centre would lie at 10.
  icon->anchor_x = -w / 2;
  icon->anchor_y = -kIconFoot * h;
  icon->box_offset_y = h / 2 - kIconFoot * h;
  // The collision box is a square of the requested size, whatever size the decoded image has. The
  // division is an integer one: 33 gives halves of 16.
  icon->box.halfA = static_cast<float>(size / 2);
  icon->box.halfB = static_cast<float>(size / 2);
  // The glow is optional: if its texture or its node cannot be had, the icon is still returned
  // without one.
  if (highlighted && TextureManager::HasInstance() && TextureManager::GetInstance()->HasTextureResources()) {
    TextureManager* textures = TextureManager::GetInstance();
    Texture* glow = textures->LoadFromResourceID(libutils::VornString<>(kGlowTexture));
    if (glow != nullptr) {
      icon->glow = CreateQuadNode(glow, glow->image_width, glow->image_height, true);
      if (icon->glow == nullptr) {
        textures->ReleaseTexture(glow);
      } else {
        // Centred on the icon (the difference is signed).
        const float gw = static_cast<float>(glow->image_width);
        const float gh = static_cast<float>(glow->image_height);
        icon->glow_anchor_x = -gw / 2;
        // For an icon 40 high with its lower edge at -10, a glow 60 high starts at -20 and ends at
        // 40, so both are centred on 10.
        icon->glow_anchor_y = icon->anchor_y - (gh - h) / 2;
      }
    }
  }
  return icon;
}

// Meant for icons that AddNode has taken over: it forgets the id so that a pass can load the POI
// again, and unloads the nodes from the engine before freeing them. The icon stays in icons_,
// which the callers clear or rebuild themselves.
void PoisLayerProxy::DestroyIcon(Icon* icon) {
  loaded_.erase(icon->data.id);
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine != nullptr) {
    if (icon->glow != nullptr) engine->UnloadNode(icon->glow);
    engine->UnloadNode(icon->node);
  }
  DropIcon(icon);
}

// Frees an icon without touching loaded_ or the engine, as is right for one that was never
// attached.
void PoisLayerProxy::DropIcon(Icon* icon) {
  if (icon->glow != nullptr) {
    Texture* glow = icon->glow->GetTexture();
    // The glow's texture belongs to the texture manager, so it is detached before the node goes
    // and then handed back there.
    icon->glow->SetTexture(nullptr);
    delete icon->glow;
    if (glow != nullptr && TextureManager::HasInstance()) TextureManager::GetInstance()->ReleaseTexture(glow);
  }
  delete icon->node;
  delete icon;
}

void PoisLayerProxy::UnloadAllPois() {
  for (Icon* icon : icons_) DestroyIcon(icon);
  icons_.clear();
  loaded_.clear();
  // Boxes left behind would keep other labels away from places where nothing is drawn any more.
  GetPlacedLabelGrid()->Clear();
}

// --- Life cycle --------------------------------------------------------------------

ErrorType PoisLayerProxy::InitGraphics() {
  ErrorType error_ck = BaseLayerProxy::InitGraphics();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // A camera that already exists is kept, so a call after a partial failure makes just the missing
  // one.
  if (screen_camera_ == nullptr) {
    error_ck = NewScreenCamera(&screen_camera_);
    if (error_ck != kErrNone) return error_ck;
  }
  // Each frame gives it the view's whole context (CopyShortenedView).
  if (view_camera_ == nullptr) return NewScreenCamera(&view_camera_);
  return kErrNone;
}

ErrorType PoisLayerProxy::ReleaseGraphics() {
  // The pass stops; icons it handed over are dropped, the leaf nodes go.
  const ErrorType error_ck = LeafContentLayerProxy::ReleaseGraphics();
  // Highlights stay: their POIs come back highlighted on a new surface.
  UnloadAllPois();
  // The cached textures' GL names belong to the surface that goes.
  ClearIconCache();
  // This runs even if the base layer failed. The null screen camera then makes Render and
  // UpdateLayerTransformations do nothing until InitGraphics has run again.
  delete screen_camera_;
  screen_camera_ = nullptr;
  delete view_camera_;
  view_camera_ = nullptr;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType PoisLayerProxy::Render() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr || screen_camera_ == nullptr || icons_.empty()) return kErrNone;
  engine->SetRenderState(icon_state_);
  ErrorType error_ck = engine->Render(screen_camera_);
  // Glows under the icons.
  for (const Icon* icon : icons_) {
    if (error_ck == kErrNone && icon->visible && icon->glow != nullptr) error_ck = icon->glow->Render();
  }
  // The icons get a walk of their own, because drawing each one together with its glow would let a
  // later glow cover an earlier icon.
  for (const Icon* icon : icons_) {
    if (error_ck == kErrNone && icon->visible) error_ck = icon->node->Render();
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// --- Passes --------------------------------------------------------------------------

ErrorType PoisLayerProxy::UpdateLayerTransformations() {
  MapProxyST* map = GetMap();
  if (map == nullptr || map->GetCamera() == nullptr || screen_camera_ == nullptr || !IsGraphicsInitialised()) {
    return kErrNone;
  }
  // Icons made at another default size go; a later pass makes them anew.
  if (icon_size_in_use_ != default_icon_size_) {
    UnloadAllPois();
    icon_size_in_use_ = default_icon_size_;
  }
  // Icons are chosen and kept within the shortened view distance only, so
  // that none stands in the fog.
  ErrorType error_ck = map->CopyShortenedView(view_camera_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const CameraSceneNode& camera = *view_camera_;
  // This has to come before the placing, which multiplies each icon's translation with this
  // camera's transformation.
  error_ck = FollowViewport(screen_camera_, map);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Highlighted icons first, in the order they were highlighted, then the
  // others in the order they were attached.
  const float altitude = static_cast<float>(camera.GetContext().z);
  // The grid is filled anew each frame: the icons have moved, and the boxes of the last frame
  // would stand in the way of the very icons they belong to.
  GetPlacedLabelGrid()->Clear();
  for (map::PoiId id : highlighted_) {
    for (Icon* icon : icons_) {
      // A highlighted POI whose icon is not loaded yet matches nothing here.
      if (icon->highlighted && icon->data.id == id) UpdatePoiVisibility(icon, camera, altitude);
    }
  }
  for (Icon* icon : icons_) {
    if (!icon->highlighted) UpdatePoiVisibility(icon, camera, altitude);
  }
  std::vector<Icon*> kept;
  for (Icon* icon : icons_) {
    if (icon->visible) {
      kept.push_back(icon);
    } else {
      // An icon without a place is destroyed and not merely hidden. That takes its id out of
      // loaded_, so a later pass can bring it back once there is room.
      DestroyIcon(icon);
    }
  }
  icons_.swap(kept);
  return kErrNone;
}

// Places one icon for this frame. The result is also left in `visible`, by which the caller keeps
// or destroys the icon. Space goes to whoever is placed first, so the order of the calls decides
// which icons survive.
bool PoisLayerProxy::UpdatePoiVisibility(Icon* icon, const CameraSceneNode& camera, float altitude) {
  icon->visible = false;
  const map::pois::PoiRecord& record = icon->data.record;
  // Highlighted icons skip the category and altitude filters but must still be in view.
  if (!icon->highlighted &&
      (!IsCategoryVisible(record.category) || !IsClassVisible(static_cast<uint32_t>(record.group), altitude))) {
    return false;
  }
  float sx = 0;
  float sy = 0;
  if (!camera.IsVisible(math::Point2D<int32_t>{record.x, record.y}) ||
      !camera.Project(record.x, record.y, 0, &sx, &sy)) {
    return false;
  }
  // The box is moved before the overlap test and before it enters the grid, since both read it;
  // GetPickedPois later tests against the same box.
  icon->box.centerX = sx;
  icon->box.centerY = sy + icon->box_offset_y;
  // Highlighted icons come first and never give way; the others are
  // placed first come first served.
  if ((!icon->highlighted && GetMap()->IsOverlapping(icon->box, 0, kOverlapMask)) ||
      GetPlacedLabelGrid()->Add(icon->box) != kErrNone) {
    return false;
  }
  // Whole pixels: the icon's texels land on screen pixels one to one.
  math::Matrix4D translation;
  // With sx at 100.7 and anchor_x at -20 the left edge would be 80.7 and lands on 80.
  translation.Translation(
      math::Vector3D<float>(std::trunc(sx + icon->anchor_x), std::trunc(sy + icon->anchor_y), 0));
  icon->node->SetTransformation(screen_camera_->GetTransformation() * translation);
  icon->node->Animate();
  if (icon->glow != nullptr) {
    math::Matrix4D glow_translation;
    glow_translation.Translation(
        math::Vector3D<float>(std::trunc(sx + icon->glow_anchor_x), std::trunc(sy + icon->glow_anchor_y), 0));
    icon->glow->SetTransformation(screen_camera_->GetTransformation() * glow_translation);
    icon->glow->Animate();
  }
  icon->visible = true;
  return true;
}

ErrorType PoisLayerProxy::UpdateBackgroundTasks() {
  ErrorType error_ck = BaseLayerProxy::UpdateBackgroundTasks();
  // Icons are loaded within the shortened view distance only.
  if (error_ck == kErrNone) error_ck = ShortenView();
  const CameraSceneNode& camera = *GetAuxiliaryCamera();
  const uint16_t mask = WantedClassMask(static_cast<float>(camera.GetContext().z));
  map::pois::File::LeafList leaves;
  if (error_ck == kErrNone) error_ck = leaves.Construct();
  // With no class visible and nothing highlighted the leaf list stays empty, and SetLeafSet
  // receives an empty set.
  if (error_ck == kErrNone && (mask != 0 || !highlighted_.empty())) {
    // Highlighted POIs show at every altitude: their leaves are wanted too.
    const uint16_t wanted = highlighted_.empty() ? mask : 0xFFFF;
    error_ck = GetMap()->GetMapManager()->GetPoiSet(camera, &leaves, &wanted);
  }
  if (error_ck == kErrNone) error_ck = SetLeafSet(leaves);
  // New icons keep clear of the labels on the screen of the layers this
  // one avoids (its own among them when its label class is in the mask).
  if (error_ck == kErrNone) error_ck = GetMap()->CopyOverlaps(GetOverlapLabelGrid(), kOverlapMask);
  if (error_ck == kErrNone) {
    // These are copies because frames and setters go on changing the originals while the pass
    // runs. The leaves are taken after SetLeafSet so that they match the new set.
    pass_.leaves = GetNodeLeaves();
    pass_.loaded = loaded_;
    pass_.visible_categories = visible_categories_;
    pass_.highlighted = highlighted_set_;
    pass_.default_size = default_icon_size_;
    pass_.highlighted_size = highlighted_icon_size_;
    error_ck = AddBackgroundTask([this] { return LoadPass(); });
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Returns false only after an error. A pass that was asked to stop ends with true, and the icons
// it has already handed over stay valid.
bool PoisLayerProxy::LoadPass() {
  const CameraSceneNode& camera = *GetAuxiliaryCamera();
  for (const map::pois::QuadtreeNode& leaf : pass_.leaves) {
    if (StopRequested()) break;
    ErrorType error_ck = LoadNode(leaf, camera, GetOverlapLabelGrid());
    if (error_ck != kErrNone) {
      // The next frame starts another pass.
      QELD_ERROR_LINE(error_ck);
      RequestPass();
      return false;
    }
  }
  return true;
}

// Runs within the pass. It walks the leaf's records, filters them by highlight, category, class,
// view and free space, and makes an icon for each that is left. Skipping a record is not an error,
// so one undecodable icon does not end the leaf.
ErrorType PoisLayerProxy::LoadNode(const map::pois::QuadtreeNode& leaf, const CameraSceneNode& camera,
                                   geometry::LabelGrid* overlaps) {
  map::pois::File* file = FindFile(leaf);
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  const float altitude = static_cast<float>(camera.GetContext().z);
  map::pois::Iterator pois;
  ErrorType status = pois.Construct(file);
  if (status == kErrNone) status = pois.Prepare(leaf);
  if (status == kErrNone) status = pois.Begin(map::pois::Iterator::kLastGroup);
  map::pois::PoiRecord record;
  // n counts every record, including the skipped ones: it is the record's index in the leaf, which
  // GetPoiDisplayData counts in the same way.
  for (uint32_t n = 0; status == kErrNone; ++n) {
    if (StopRequested()) return kErrNone;
    status = pois.Next(&record);
    if (status != kErrNone) break;
    // Indices past 20 bits would share identifiers: the rest of the leaf
    // stays undrawn.
    if (n >= kMaxPoisPerLeaf) break;
    const bool highlighted = pass_.highlighted.count(record.identifier) != 0;
    const uint32_t size = highlighted ? pass_.highlighted_size : pass_.default_size;
    if (!highlighted && (!IsCategoryIn(pass_.visible_categories, record.category) ||
                         !IsClassVisible(static_cast<uint32_t>(record.group), altitude))) {
      continue;
    }
    if (pass_.loaded.count(record.identifier) != 0) continue;
    float sx = 0;
    float sy = 0;
    if (!camera.IsVisible(math::Point2D<int32_t>{record.x, record.y}) ||
        !camera.Project(record.x, record.y, 0, &sx, &sy)) {
      continue;
    }
    const float half = static_cast<float>(size / 2);
    // The box is centred on the projected point itself, because the image height behind
    // box_offset_y is known only after decoding. A POI refused here costs no decoding.
    math::Obb2D<float> box(sx, sy, 1, 0, 0, 1, half, half);
    if (!highlighted && overlaps->Overlaps(box, half)) continue;
    // Highlighted POIs enter the grid too, so that later ones in this pass keep clear of them.
    if (overlaps->Add(box) != kErrNone) continue;
    Icon* icon = CreateIcon(record, size, highlighted);
    // An icon that cannot be made is tried again by a later pass.
    if (icon == nullptr) continue;
    // CreateIcon leaves the centre open. It is needed before the first placement, since an
    // attached icon can already be picked.
    icon->box.centerX = sx;
    icon->box.centerY = sy + icon->box_offset_y;
    status = AddGLThreadTask([this, icon] { AddNode(icon); });
    if (status != kErrNone) {
      // A task that was accepted owns the icon; a refused one leaves it here. It was never
      // attached, so it is dropped and not destroyed.
      DropIcon(icon);
      QELD_ERROR_LINE(status);
      return status;
    }
  }
  // Running out of records is the normal end, and kErrNone is left over when the index limit ended
  // the loop.
  if (status == kErrIteratorEnd || status == kErrNone) return kErrNone;
  QELD_ERROR_LINE(status);
  return status;
}

void PoisLayerProxy::AddNode(Icon* icon) {
  // Graphics released since the pass, or made at a size no longer in use:
  // dropped (a later pass makes it anew).
  const uint32_t size = icon->highlighted ? highlighted_icon_size_ : default_icon_size_;
  if (!IsGraphicsInitialised() || icon->size != size) {
    DropIcon(icon);
    return;
  }
  if (loaded_.count(icon->data.id) != 0) {
    QELD_ASSERT(false, "Duplicated poi load");
    // DestroyIcon would be wrong here: it would erase the id that belongs to the icon already on
    // screen.
    DropIcon(icon);
    return;
  }
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr || !engine->LoadNode(icon->node) ||
      (icon->glow != nullptr && !engine->LoadNode(icon->glow))) {
    // Not shown: a later pass tries again.
    if (engine != nullptr) engine->UnloadNode(icon->node);
    DropIcon(icon);
    QELD_ERROR_LINE(kErrNoMemory);
    return;
  }
  // Until placed by the next frame it counts as shown.
  icon->visible = true;
  // The icon and its id are entered together, so the next pass finds the POI in its copy of
  // loaded_ and skips it.
  icons_.push_back(icon);
  loaded_.insert(icon->data.id);
}

ErrorType PoisLayerProxy::OnColorsChanged() {
  // The pass stops before the icons it may use go.
  const ErrorType error_ck = BaseLayerProxy::OnColorsChanged();
  ClearIconCache();
  return error_ck;
}

// --- Highlight, picking and boxes ------------------------------------------------------

ErrorType PoisLayerProxy::HighlightPoi(map::PoiId id) {
  // What a pass handed over is placed before the highlight changes it.
  ErrorType error_ck = StopBackgroundTasksAndProcessQueue();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (highlighted_set_.count(id) != 0) {
    QELD_ERROR_LINE(kErrAlreadyExists);
    return kErrAlreadyExists;
  }
  // The ordinary icon goes; it comes back highlighted.
  std::vector<Icon*> kept;
  for (Icon* icon : icons_) {
    if (icon->data.id == id) {
      // This also removes the id from loaded_; otherwise the requested pass would take the POI for
      // loaded and never make the highlighted icon.
      DestroyIcon(icon);
    } else {
      kept.push_back(icon);
    }
  }
  icons_.swap(kept);
  // The set answers lookups, and its copy goes to the pass; the list keeps the order of
  // highlighting, by which the icons are placed.
  highlighted_set_.insert(id);
  highlighted_.push_back(id);
  RequestPass();
  return kErrNone;
}

ErrorType PoisLayerProxy::ResetHighlight() {
  ErrorType error_ck = BaseLayerProxy::ResetHighlight();
  if (error_ck == kErrNone) error_ck = StopBackgroundTasksAndProcessQueue();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  std::vector<Icon*> kept;
  for (Icon* icon : icons_) {
    if (icon->highlighted) {
      // The POIs return as ordinary icons if their category and class are visible.
      DestroyIcon(icon);
    } else {
      kept.push_back(icon);
    }
  }
  icons_.swap(kept);
  highlighted_.clear();
  highlighted_set_.clear();
  RequestPass();
  return kErrNone;
}

ErrorType PoisLayerProxy::GetPickedPois(int32_t x, int32_t y, std::vector<PoiDisplayData>* out) {
  MapProxyST* map = GetMap();
  if (map == nullptr) return kErrNone;
  const float half = static_cast<float>(default_icon_size_ / 2);
  // Icon boxes have y upwards and the given y runs downwards: in a viewport 800 high, y = 100
  // becomes 700. The picking area is a square of the default icon size around the point.
  const math::Obb2D<float> pick(static_cast<float>(x), static_cast<float>(map->GetViewportHeight() - y), 1, 0, 0, 1,
                                half, half);
  for (const Icon* icon : icons_) {
    // Hits are appended in the order the icons were attached, and what `out` already holds is
    // kept.
    if (icon->box.Intersects(pick, 0)) out->push_back(icon->data);
  }
  return kErrNone;
}

ErrorType PoisLayerProxy::GetPoiDisplayData(map::PoiId id, PoiDisplayData* out) {
  MapProxyST* map = GetMap();
  if (map == nullptr) return kErrNotInitialized;
  map::pois::File* file = nullptr;
  // An id holds 16 bits for the file, 28 for the leaf and 20 for the index: 0x0003000000200005 is
  // record 5 of leaf 2 in file 3. The lookup returns a reference that must be released on every
  // path below.
  ErrorType status = map->GetMapManager()->FindPoiFile(static_cast<uint16_t>(id >> 48), &file);
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return status;
  }
  const uint32_t index = static_cast<uint32_t>(id & 0xFFFFF);
  map::pois::Iterator pois;
  status = pois.Construct(file);
  if (status == kErrNone) status = pois.Prepare(static_cast<uint32_t>((id >> 20) & 0x0FFFFFFF));
  if (status == kErrNone) status = pois.Begin(map::pois::Iterator::kLastGroup);
  map::pois::PoiRecord record;
  for (uint32_t n = 0; status == kErrNone; ++n) {
    status = pois.Next(&record);
    // Records can only be read in sequence, so the leaf is walked up to the index. If it ends
    // sooner, kErrIteratorEnd becomes kErrNotFound below.
    if (status == kErrNone && n == index) break;
  }
  // The lookup's reference goes back under the manager's lock.
  map->GetMapManager()->Lock();
  file->Release();
  map->GetMapManager()->Unlock();
  if (status == kErrIteratorEnd) status = kErrNotFound;
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return status;
  }
  out->record = record;
  out->id = id;
  return kErrNone;
}

// Gives the area the icon covers in map units at the current scale. The icon is decoded or taken
// from the cache for its true size, so the call fails without a resources product.
ErrorType PoisLayerProxy::GetPoiBBox(map::PoiId id, math::Aabb2D<int32_t>* box) {
  PoiDisplayData data;
  ErrorType status = GetPoiDisplayData(id, &data);
  if (status != kErrNone) return status;
  if (GetResources() == nullptr) {
    QELD_ERROR_LINE(kErrNotLoaded);
    return kErrNotLoaded;
  }
  if (GetMap()->GetCamera() == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  const uint32_t size = highlighted_set_.count(id) != 0 ? highlighted_icon_size_ : default_icon_size_;
  IconImage image;
  status = GetTextureForPoi(data.record.category, size, &image);
  if (status != kErrNone) return status;
  // Only the width and height are used from here on, so the texture reference goes back at once.
  image.texture->Release();
  const double s = GetMap()->GetCamera()->GetContext().scale[1];
  const double w = static_cast<double>(image.width);
  const double h = static_cast<double>(image.height);
  const double x = data.record.x;
  const double y = data.record.y;
  // Dividing by the scale turns pixels into map units: a width of 40 at a scale of 0.5 reaches 40
  // units to either side of x.
  box->minX = static_cast<int32_t>(std::lround(x - w / 2 / s));
  box->maxX = static_cast<int32_t>(std::lround(x + w / 2 / s));
  // The box begins at the POI itself and leaves out the part of the icon below it. Were kIconFoot
  // 0.25, a height of 40 at a scale of 0.5 would put the top at y + 60.
  box->minY = static_cast<int32_t>(std::lround(y));
  box->maxY = static_cast<int32_t>(std::lround(y + (h - kIconFoot * h) / s));
  return kErrNone;
}

}  // namespace proxy
}  // namespace libqeld
