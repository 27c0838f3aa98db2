/*
 * Builds, shares and retires textures under one mutex. Built-in patterns are computed as PVR
 * containers on first request and then kept with a reference of the manager's own; textures read
 * by path are shared through a small cache that holds no references; textures made by resource id
 * are new on each call. A texture given back by its last holder is parked in a pending list, and
 * the next Update unloads its GL object, clears the slot or cache entry that points to it, and
 * releases it. Construct must have succeeded before textures are loaded by path or released,
 * because those paths use its containers without a null check.
 */
#include "libqeld/graphics/scene/texture_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/memory/memory_manager.h"
#include "libqeld/products/file.h"
#include "libqeld/resources/textures_file.h"

namespace libqeld {
namespace graphics {
namespace scene {

namespace {

using String = libutils::VornString<>;

// Holds the mutex for a scope.
class Hold {
 public:
  explicit Hold(OsalMutex* mutex) : mutex_(mutex) {
    // The mutex does not exist before Construct has made it; a null one makes this object do
    // nothing instead of failing.
    if (mutex_ != nullptr) OsalMutexLock(mutex_);
  }
  ~Hold() {
    if (mutex_ != nullptr) OsalMutexUnlock(mutex_);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  OsalMutex* mutex_;
};

// The built-in patterns: layout, size and level count. Their pixels are
// made here, when a pattern is first asked for, as PVR containers.
struct PatternSpec {
  bool rgba;
  uint32_t width;
  uint32_t height;
  uint32_t levels;
  bool premultiplied;
};
// Pattern 0 is the profile of the capsule lines; the others are stripes.
constexpr uint32_t kLinePattern = 0;
// The level count runs down to 1 x 1, so it is one more than the base-2 logarithm of the longer
// side: 128 x 16 needs 8 levels, 128 x 256 needs 9.
constexpr PatternSpec kPatterns[TextureManager::kPatternCount] = {
    {false, 64, 64, 7, false},   {false, 128, 128, 8, true}, {false, 128, 128, 8, false},
    {false, 128, 128, 8, false}, {false, 128, 16, 8, false}, {false, 128, 16, 8, false},
    {true, 128, 256, 9, false},  {true, 128, 128, 8, false}, {false, 64, 32, 7, false},
};

// Stores the low byte first, as the header demands, whatever the byte order of the processor: 256
// becomes the bytes 0, 1, 0, 0.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The side that reaches 1 first stays there while the other goes on halving. With 128 x 16, level
// 5 has 16 >> 5 = 0 rows by the shift alone and gets 1 here.
uint32_t Extent(uint32_t size, uint32_t level) {
  const uint32_t shifted = size >> level;
  return shifted != 0 ? shifted : 1;
}

// A soft stripe across the width, distinct per pattern, in every level.
void StripePattern(uint32_t index, const PatternSpec& spec, uint8_t* out) {
  for (uint32_t level = 0; level < spec.levels; ++level) {
    const uint32_t w = Extent(spec.width, level);
    const uint32_t h = Extent(spec.height, level);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        // Distance to the nearer side edge, so the stripe is symmetric. With w = 128, x = 0 and x
        // = 127 give 0, while x = 63 and x = 64 both give 63.
        const uint32_t edge = x < w / 2 ? x : w - 1 - x;
        // The distance stays below w / 2, so the result stays below 255 and fits a byte: 63 * 510
        // / 128 = 251. A level one texel wide has distance 0 and would vanish, so it is made
        // opaque.
        const uint8_t alpha = static_cast<uint8_t>(w > 1 ? (edge * 510 / w) : 255);
        if (spec.rgba) {
          *out++ = static_cast<uint8_t>(index * 28);
          *out++ = static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
          *out++ = 200;
          *out++ = alpha;
        } else {
          *out++ = alpha;
        }
      }
    }
  }
}

// The alpha of the capsule lines' pattern at (u, v). Across a capsule the
// tessellator runs u from 0.625 down to -0.125 (the pattern repeats): the
// line itself covers u 0 to 0.5, a quarter of its width of fringe lies on
// either side. Along it v is 0.5 over the segment and falls to 0.25 at the
// tip of each end cap, half a width further on. Opaque over the line and
// its round caps, fading to nothing across the fringe. A cap lies over the
// next capsule's start, so beside the line its fringe ends just past the
// joint: two fringes on top of each other would draw a bead at every joint.
float LineAlpha(float u, float v) {
  // Undoes the repeat: sampled values from 0.625 up to 1 belong to the fringe left of the line, so
  // 0.9 becomes -0.1.
  if (u >= 0.625f) u -= 1.0f;
  // Both distances are in half line widths: across is 0 on the centre line at u 0.25, 1 at the
  // line's edges and 1.5 at the outer end of the fringe; along is 1 at v 0.25.
  const float across = std::fabs(u - 0.25f) / 0.25f;
  const float along = v >= 0.5f ? 0.0f : (0.5f - v) / 0.25f;
  const float r = std::sqrt(across * across + along * along);
  // Full up to a radius of 1 and zero from 1.5 on. At u 0.5625, v 0.5 the radius is 1.25 and the
  // alpha 0.5.
  const float alpha = std::min(1.0f, std::max(0.0f, (1.5f - r) / 0.5f));
  // Beside the line the fringe fades quickly beyond the segment's end: at v 0.475 along is 0.1 and
  // the alpha is halved, and from v 0.45 downwards it is zero. Over the line itself, where across
  // is at most 1, the round cap is left whole.
  return across > 1.0f ? alpha * std::max(0.0f, 1.0f - along / 0.2f) : alpha;
}

// The line pattern (one alpha channel): the first level sampled at its texel
// centres, each further level the mean of four texels of the one before.
void LinePattern(const PatternSpec& spec, uint8_t* out) {
  const uint32_t w = spec.width;
  const uint32_t h = spec.height;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const float alpha = LineAlpha((x + 0.5f) / static_cast<float>(w), (y + 0.5f) / static_cast<float>(h));
      *out++ = static_cast<uint8_t>(alpha * 255.0f + 0.5f);
    }
  }
  // The loops have moved the output pointer past the first level, so stepping back by its size
  // finds the start of the texels to be averaged next.
  const uint8_t* previous = out - w * h;
  for (uint32_t level = 1; level < spec.levels; ++level) {
    const uint32_t pw = Extent(spec.width, level - 1);
    const uint32_t ph = Extent(spec.height, level - 1);
    const uint32_t lw = Extent(spec.width, level);
    const uint32_t lh = Extent(spec.height, level);
    uint8_t* level_start = out;
    for (uint32_t y = 0; y < lh; ++y) {
      for (uint32_t x = 0; x < lw; ++x) {
        // The clamps keep the reads inside the previous level when one of its sides is already 1;
        // the same texel then counts twice. With a square pattern the sides reach 1 together and
        // the clamps change nothing.
        const uint32_t x0 = std::min(2 * x, pw - 1);
        const uint32_t x1 = std::min(2 * x + 1, pw - 1);
        const uint32_t y0 = std::min(2 * y, ph - 1);
        const uint32_t y1 = std::min(2 * y + 1, ph - 1);
        // Adding 2 before the division rounds to nearest: a sum of 6 gives 2, not 1. The largest
        // sum, 1020, still gives 255.
        const uint32_t sum = previous[y0 * pw + x0] + previous[y0 * pw + x1] + previous[y1 * pw + x0] +
                             previous[y1 * pw + x1];
        *out++ = static_cast<uint8_t>((sum + 2) / 4);
      }
    }
    previous = level_start;
  }
}

// The container of pattern `index` in a block from the memory manager.
uint8_t* MakePattern(uint32_t index, uint32_t* length) {
  // The caller must pass an index below the pattern count, and it owns the returned block. The
  // length is written only on success.
  const PatternSpec& spec = kPatterns[index];
  const uint32_t bytes_per_pixel = spec.rgba ? 4 : 1;
  uint32_t total = PvrHeader::kSize;
  for (uint32_t level = 0; level < spec.levels; ++level) {
    // The sizes must follow the same halving rule as the fill functions, which write without a
    // bound. For pattern 0 the levels add up to 5461 bytes, 5513 with the header.
    total += Extent(spec.width, level) * Extent(spec.height, level) * bytes_per_pixel;
  }
  uint8_t* block = static_cast<uint8_t*>(memory::MemoryManager::GetInstance()->Alloc(total));
  if (block == nullptr) return nullptr;
  // Zeroing settles the header fields not written below: colour space, channel type and metadata
  // size. With no metadata the pixels start directly after the header.
  std::memset(block, 0, PvrHeader::kSize);
  Put32(block, PvrHeader::kVersion);
  Put32(block + 4, spec.premultiplied ? 2u : 0u);
  // The 64-bit pixel format goes out as two words: the low one names the channels, the high one
  // gives the bits of each, 8 per channel in both layouts.
  Put32(block + 8, spec.rgba ? 0x61626772u : 0x61u);
  Put32(block + 12, spec.rgba ? 0x08080808u : 0x08u);
  // Height comes before width in this header; swapping them would distort the patterns that are
  // not square.
  Put32(block + 24, spec.height);
  Put32(block + 28, spec.width);
  Put32(block + 32, 1);
  Put32(block + 36, 1);
  Put32(block + 40, 1);
  Put32(block + 44, spec.levels);
  uint8_t* out = block + PvrHeader::kSize;
  if (index == kLinePattern) {
    LinePattern(spec, out);
  } else {
    StripePattern(index, spec, out);
  }
  *length = total;
  return block;
}

renderer::RenderingEngineInterface* Engine() { return renderer::RenderingEngineInterface::GetInstance(); }

// The end of a texture load: a failure is reported, the half-made texture
// released and null handed out; `error` (may be null) gets the status.
Texture* Finish(Texture* texture, ErrorType status, ErrorType* error) {
  if (error != nullptr) *error = status;
  if (status == kErrNone) return texture;
  QELD_ERROR_LINE(status);
  // The texture is null when the failure came before its creation, for example for an unknown
  // resource id.
  if (texture != nullptr) texture->Release();
  return nullptr;
}

}  // namespace

TextureManager::TextureManager() = default;

TextureManager::~TextureManager() {
  // Signing off comes first, so that the registry no longer holds a pointer to this listener while
  // its members are torn down.
  if (products_ != nullptr) products_->UnregisterListener(this);
  CheckBuiltinTexturesReleased();
  for (Texture*& pattern : patterns_) {
    if (pattern != nullptr) pattern->Release();
    pattern = nullptr;
  }
  if (pending_ != nullptr) {
    // Each parked entry stands for exactly one reference that its giver handed over, so one
    // release per entry balances the count.
    for (uint32_t i = 0; i < pending_->Count(); ++i) (*pending_)[i]->Release();
    delete pending_;
  }
  if (paths_ != nullptr) {
    // An entry owns its path string but not its texture, so only the string is deleted.
    for (uint32_t i = 0; i < paths_->Count(); ++i) delete (*paths_)[i].path;
    delete paths_;
  }
  if (textures_file_ != nullptr) textures_file_->Release();
  delete definitions_;
  if (mutex_ != nullptr) OsalMutexDestroy(mutex_);
}

ErrorType TextureManager::Construct(products::ListenerRegistryInterface* products) {
  // Each member is made only when it is still missing, so a call that ended in kErrNoMemory can be
  // repeated without leaking what it had already built.
  if (mutex_ == nullptr) {
    mutex_ = OsalMutexCreate();
    if (mutex_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
  }
  {
    Hold hold(mutex_);
    if (pending_ == nullptr) pending_ = new (std::nothrow) libcollection::DynArray<Texture*>();
    if (paths_ == nullptr) paths_ = new (std::nothrow) PathList(kPathCacheCapacity);
    if (definitions_ == nullptr) {
      definitions_ = new Definitions();
      if (definitions_ != nullptr && definitions_->Construct() != kErrNone) {
        // A map that failed to construct is dropped, so a definitions pointer that is not null
        // means a usable map everywhere else.
        delete definitions_;
        definitions_ = nullptr;
      }
    }
    if (pending_ == nullptr || paths_ == nullptr || definitions_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
  }
  // Outside the mutex: the registry replays its products into Load.
  products_ = products;
  if (products_ != nullptr) {
    ErrorType error_ck = products_->RegisterListener(this);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType TextureManager::InitGraphics(DisplayLinkRegistryInterface* display_link) {
  // A null registry is stored as well; ReleaseGraphics then has nothing to sign off from.
  display_link_ = display_link;
  if (display_link_ == nullptr) return kErrArgument;
  return display_link_->RegisterDisplayLinkListener(this);
}

// Must run on the GL thread, because it unloads GL objects.
ErrorType TextureManager::ReleaseGraphics() {
  {
    Hold hold(mutex_);
    for (Texture* pattern : patterns_) {
      // This gives up the manager's own reference and empties the slot. A pattern that someone
      // still holds lives on until that holder returns it, and a later request for the same index
      // builds a new one.
      if (pattern != nullptr) DeleteTexture(pattern);
    }
    ProcessPendingReleases();
  }
  if (display_link_ != nullptr) display_link_->UnregisterDisplayLinkListener(this);
  display_link_ = nullptr;
  return kErrNone;
}

void TextureManager::CheckBuiltinTexturesReleased() {
  for (size_t i = 0; i < kPatternCount; ++i) {
    // A count of 1 is the manager's own reference; anything higher means that a holder has not
    // given the pattern back.
    QELD_ASSERT_FATAL(patterns_[i] == nullptr || patterns_[i]->GetReferenceCount() == 1,
                      "Pattern %zu has not been released!", i);
  }
}

// The first request builds the pattern and later ones share it. A failure leaves the slot empty,
// so the next request tries again.
Texture* TextureManager::Load(uint32_t index) {
  if (index >= kPatternCount) return nullptr;
  Hold hold(mutex_);
  if (patterns_[index] != nullptr) {
    patterns_[index]->AddRef();
    return patterns_[index];
  }
  uint32_t length = 0;
  uint8_t* container = MakePattern(index, &length);
  Texture* texture = container != nullptr ? new Texture() : nullptr;
  ErrorType error_ck = texture != nullptr ? texture->Construct() : kErrNoMemory;
  if (error_ck == kErrNone) {
    // As a stored texture reads itself: trilinear, then the container.
    texture->min_filter = kFilterLinearMipmapLinear;
    texture->mag_filter = kFilterLinear;
    io::MemoryIStream stream;
    error_ck = stream.Construct(container, length);
    if (error_ck == kErrNone) error_ck = texture->LoadPVRTC(&stream);
  }
  // The container only feeds the stream, which is out of scope by now, so it is freed on success
  // and on failure alike.
  if (container != nullptr) memory::MemoryManager::GetInstance()->Free(container);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    if (texture != nullptr) texture->Release();
    return nullptr;
  }
  // Records the slot, so that DeleteTexture can find and clear it when this texture goes.
  texture->GetResource()->manager_slot = index;
  patterns_[index] = texture;
  // The reference from creation stays with the manager and this one goes to the caller: the count
  // is 2 after the first request and 3 after a second.
  texture->AddRef();
  return texture;
}

Texture* TextureManager::LoadFromResourceID(const String& id, ErrorType* error) {
  ErrorType status = kErrNone;
  Texture* texture = nullptr;
  uint8_t* bytes = nullptr;
  {
    Hold hold(mutex_);
    TextureResourceDef def;
    Definitions::Node* node = definitions_ != nullptr ? definitions_->Find(id) : nullptr;
    uint32_t offset = 0;
    uint32_t length = 0;
    // The product is checked before the definition, so without a product even an unknown id
    // reports kErrNotInitialized.
    if (textures_file_ == nullptr) {
      status = kErrNotInitialized;
    } else if (node == nullptr) {
      status = kErrNotFound;
    } else {
      def = node->value;
      status = textures_file_->GetTextureOffsetAndLength(def.file.GetText(), &offset, &length);
    }
    if (status == kErrNone) {
      // At least one byte is requested, so that a null result can only mean lack of memory. An
      // empty entry then fails the length check of the container loader.
      bytes = static_cast<uint8_t*>(memory::MemoryManager::GetInstance()->Alloc(length != 0 ? length : 1));
      status = bytes != nullptr ? textures_file_->ReadBytes(offset, length, bytes) : kErrNoMemory;
    }
    if (status == kErrNone) {
      texture = new Texture();
      status = texture != nullptr ? texture->Construct() : kErrNoMemory;
      if (status == kErrNone) status = texture->LoadPVRTCFromMemory(bytes, length);
    }
    if (status == kErrNone) {
      // The share of the texture the image part covers; an empty image has none.
      const Texture::Resource* resource = texture->GetResource();
      if (resource->width == 0 || resource->height == 0) {
        status = kErrInvalidSize;
      } else {
        // The part starts at the image's origin, and the rectangle holds fractions of the image: a
        // 96 x 32 part of a 128 x 64 image gives 0, 0, 0.75, 0.5.
        texture->image_width = def.width;
        texture->image_height = def.height;
        texture->rectangle = math::Aabb2D<float>(0, 0, static_cast<float>(def.width) / resource->width,
                                                 static_cast<float>(def.height) / resource->height);
      }
    }
  }
  if (bytes != nullptr) memory::MemoryManager::GetInstance()->Free(bytes);
  return Finish(texture, status, error);
}

Texture* TextureManager::Load(const char* path, ErrorType* error) {
  // Held while the file is read as well, so two threads asking for the same new path cannot both
  // load it.
  Hold hold(mutex_);
  for (uint32_t i = 0; i < paths_->Count(); ++i) {
    // Copied by value, because removing the entry from the list below would invalidate a reference
    // to it.
    const PathEntry entry = (*paths_)[i];
    if (std::strcmp(entry.path->GetText(), path) == 0) {
      // The most recently used entry goes last.
      paths_->RemoveAt(i);
      paths_->Add(entry);
      // The texture may be waiting in the pending list with a count of 1. Raising it to 2 here
      // makes the next Update spare it.
      entry.texture->AddRef();
      if (error != nullptr) *error = kErrNone;
      return entry.texture;
    }
  }
  Texture* texture = new Texture();
  ErrorType status = texture != nullptr ? texture->Construct() : kErrNoMemory;
  if (status == kErrNone) {
    io::FileIStream file;
    status = file.Open(path, 5, 0);
    if (status == kErrNone) status = texture->LoadPVRTC(&file);
  }
  // The cache entry needs a path string of its own, since the caller's text may not outlive the
  // call.
  String* key = status == kErrNone ? new String(path) : nullptr;
  if (status == kErrNone && key == nullptr) status = kErrNoMemory;
  if (status == kErrNone) {
    // The oldest entry makes room; the cache holds no reference.
    if (paths_->Count() >= kPathCacheCapacity) {
      // With 20 paths cached, the 21st pushes out the one used longest ago. Its texture stays
      // valid for its holders, but loading that path again reads the file into a separate texture.
      delete (*paths_)[0].path;
      paths_->RemoveAt(0);
    }
    // A negative result means that the list could not grow. The key has no owner then and is
    // deleted here, while Finish releases the texture.
    if (paths_->Add(PathEntry{key, texture}) < 0) {
      delete key;
      status = kErrNoMemory;
    }
  }
  return Finish(texture, status, error);
}

ErrorType TextureManager::AddTextureResource(const String& name, const TextureResourceDef& def) {
  Hold hold(mutex_);
  return AddTextureResourceLocked(name, def);
}

// The caller must already hold the mutex; ParseDescriptions uses this form because its own callers
// have taken it.
ErrorType TextureManager::AddTextureResourceLocked(const String& name, const TextureResourceDef& def) {
  if (definitions_ == nullptr) return kErrNotConstructed;
  ErrorType error_ck = definitions_->Insert(name, def);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType TextureManager::AddTextureResources(api::InputMessage* message) {
  Hold hold(mutex_);
  return ParseDescriptions(message);
}

// Copies the definition out under the mutex, so the caller's copy is unaffected by later changes.
// When the name is unknown, the output is left untouched.
bool TextureManager::GetTextureResource(const String& name, TextureResourceDef* def) {
  Hold hold(mutex_);
  Definitions::Node* node = definitions_ != nullptr ? definitions_->Find(name) : nullptr;
  if (node == nullptr) return false;
  *def = node->value;
  return true;
}

uint32_t TextureManager::GetTextureResourceCount() {
  Hold hold(mutex_);
  return definitions_ != nullptr ? definitions_->Count() : 0;
}

// Reads entries such as {part:["image",[1,2,96,32,0,0]]} and adds each as soon as it is complete,
// so the entries before a faulty one remain defined. The caller holds the mutex.
ErrorType TextureManager::ParseDescriptions(api::InputMessage* message) {
  ErrorType error_ck = message->ReadChar('{');
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (;;) {
    String name;
    // Failing to read a name is the normal end of the list, not yet an error. This is how an empty
    // list and a comma after the last entry are accepted.
    bool entry = message->ReadIdentifier(&name) == kErrNone;
    if (entry) entry = message->ReadChar(':') == kErrNone;
    if (!entry) {
      // No entry here: the description must close.
      error_ck = message->ReadChar('}');
      if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    TextureResourceDef def;
    uint32_t numbers[6] = {};
    error_ck = message->ReadChar('[');
    if (error_ck == kErrNone) error_ck = message->ReadString(&def.file);
    if (error_ck == kErrNone) error_ck = message->ReadChar(',');
    if (error_ck == kErrNone) error_ck = message->ReadChar('[');
    // The first failure ends the loop and skips the remaining reads, so the status returned is
    // that of the first thing that did not match.
    for (int i = 0; i < 6 && error_ck == kErrNone; ++i) {
      if (i > 0) error_ck = message->ReadChar(',');
      if (error_ck == kErrNone) error_ck = message->ReadUint32(&numbers[i]);
    }
    if (error_ck == kErrNone) error_ck = message->ReadChar(']');
    if (error_ck == kErrNone) error_ck = message->ReadChar(']');
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // Numbers keep their low 16 bits.
    def.value1 = static_cast<uint16_t>(numbers[0]);
    def.value2 = static_cast<uint16_t>(numbers[1]);
    // The third and fourth numbers are the part's size, which LoadFromResourceID divides by the
    // image's size. A value of 70000 would be kept as 4464.
    def.width = static_cast<uint16_t>(numbers[2]);
    def.height = static_cast<uint16_t>(numbers[3]);
    def.value5 = static_cast<uint16_t>(numbers[4]);
    def.value6 = static_cast<uint16_t>(numbers[5]);
    error_ck = AddTextureResourceLocked(name, def);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // The result is ignored on purpose: without a comma the next round either reads another entry
    // or requires the closing brace.
    message->ReadChar(',');  // optional between entries
  }
}

// Called with the mutex held and after the definitions map exists. One textures product is
// attached at a time, and a second is refused until the first is unloaded.
ErrorType TextureManager::LoadTextureResourcesFile(resources::TexturesFile* file) {
  if (textures_file_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyExists);
    return kErrAlreadyExists;
  }
  textures_file_ = file;
  // This reference keeps the product alive for later reads; Unload or the destructor gives it
  // back.
  file->AddRef();
  // Descriptions that came first (through the API or an earlier product) stay alone.
  if (definitions_->Count() != 0) return kErrNone;
  uint32_t offset = 0;
  uint32_t length = 0;
  ErrorType error_ck = file->GetTextureResourcesSpecDefaultsOffset(&offset, &length);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // One extra byte holds the terminator. The length is widened before the addition, so where
  // size_t has 64 bits the largest 32-bit length does not wrap to zero.
  char* text = static_cast<char*>(memory::MemoryManager::GetInstance()->Alloc(static_cast<size_t>(length) + 1));
  if (text == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = file->ReadBytes(offset, length, reinterpret_cast<uint8_t*>(text));
  if (error_ck == kErrNone) {
    text[length] = '\0';
    // Declared in this inner block, so the message is gone before the text it was given is freed.
    api::InputMessage message;
    message.Parse(text, length);
    error_ck = ParseDescriptions(&message);
  }
  memory::MemoryManager::GetInstance()->Free(text);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void TextureManager::ReleaseTexture(Texture* texture) {
  if (texture == nullptr) return;
  Hold hold(mutex_);
  // With a count of 1 the caller's reference is moved into the pending list instead of being
  // dropped. The test is made under the mutex because the sharing loads add their references under
  // it too. A returned pattern normally still counts the manager's reference, so it is simply
  // released and stays cached.
  if (texture->GetReferenceCount() == 1 && pending_->Add(texture) >= 0) return;
  texture->Release();
}

// Runs on the GL thread with the mutex held. A texture is parked only once: if it is parked at
// count 1, taken again (2) and given back, that second return is a plain release to 1, and the
// single entry then deletes it here.
void TextureManager::ProcessPendingReleases() {
  for (uint32_t i = 0; i < pending_->Count(); ++i) {
    Texture* texture = (*pending_)[i];
    if (texture->GetReferenceCount() == 1) {
      DeleteTexture(texture);
    } else {
      // Taken again meanwhile: the new holders keep it; the giver's
      // reference goes now (never the last).
      texture->Release();
    }
  }
  pending_->Clear();
}

ErrorType TextureManager::Update() {
  Hold hold(mutex_);
  ProcessPendingReleases();
  return kErrNone;
}

void TextureManager::DeleteTexture(Texture* texture) {
  renderer::RenderingEngineInterface* engine = Engine();
  // Must precede the release below, since the engine needs the texture to find its GL object.
  if (engine != nullptr) engine->UnloadTexture(texture);
  // The fallback 9 lies just past the last pattern index, so a texture without a resource clears
  // no slot.
  const uint32_t slot = texture->GetResource() != nullptr ? texture->GetResource()->manager_slot : 9;
  // The slot is compared as well as its number: an old pattern that outlived ReleaseGraphics must
  // not clear the slot of its replacement.
  if (slot < kPatternCount && patterns_[slot] == texture) patterns_[slot] = nullptr;
  // The cache holds a bare pointer, so its entry has to go before the release or a later load of
  // that path would return a deleted texture. For patterns and resource textures nothing is found.
  ForgetPath(texture);
  texture->Release();
}

void TextureManager::ForgetPath(const Texture* texture) {
  for (uint32_t i = 0; i < paths_->Count(); ++i) {
    if ((*paths_)[i].texture != texture) continue;
    delete (*paths_)[i].path;
    paths_->RemoveAt(i);
    // A path is added only after a miss and with a new texture, so there is at most one entry to
    // find, and the loop need not cope with the shifted indexes.
    return;
  }
}

ErrorType TextureManager::Load(products::File* file) {
  // Products of other types are none of this listener's business and count as success. The check
  // also justifies the cast below.
  if (file == nullptr || file->GetProductType() != products::kProductTypeTextureResources) return kErrNone;
  Hold hold(mutex_);
  ErrorType error_ck = LoadTextureResourcesFile(static_cast<resources::TexturesFile*>(file));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType TextureManager::Unload(products::File* file) {
  if (file == nullptr || file->GetProductType() != products::kProductTypeTextureResources) return kErrNone;
  Hold hold(mutex_);
  // Covers a textures product that was never attached, such as one refused because another was
  // already in place.
  if (file != textures_file_) return kErrNotFound;
  // The definitions stay after the product has gone: loading by id then reports
  // kErrNotInitialized, and a product attached later is used with these definitions instead of its
  // own defaults.
  textures_file_->Release();
  textures_file_ = nullptr;
  return kErrNone;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
