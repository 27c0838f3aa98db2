// TextureManager: the process-wide owner of the shared textures. It hands
// out nine built-in pattern textures, named texture resources decoded from
// the textures product according to texture descriptions, and textures read
// from image files by path. It reads the descriptions of the product's
// defaults entry (one line: "{" name ":" "[" "file" "," "[" six numbers "]"
// "]" ... "}") and takes further ones through AddTextureResource. GL objects
// may be deleted on the GL thread only, so a texture's last reference given
// back through ReleaseTexture waits for the next Update (the display link).
//
// Threads: every operation takes the manager's mutex; layer tasks load and
// give back textures, the GL thread runs Update, the product registry calls
// Load and Unload (product) from whichever thread adds or removes products.
#ifndef LIBQELD_GRAPHICS_SCENE_TEXTURE_MANAGER_H_
#define LIBQELD_GRAPHICS_SCENE_TEXTURE_MANAGER_H_

#include <cstdint>

#include "libqeld/api/input_message.h"
#include "libqeld/base/error_type.h"
#include "libqeld/base/singleton.h"
#include "libqeld/container/map.h"
#include "libqeld/display_link_interface.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/products/listener_interface.h"
#include "libqeld/products/listener_registry_interface.h"
#include "osal/osal_thread.h"
#include "support/libcollection/dyn_array.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace resources {
class TexturesFile;
}  // namespace resources

namespace graphics {
namespace scene {

class TextureManager : public base::Singleton<TextureManager>,
                       public DisplayLinkInterface,
                       public products::ListenerInterface,
                       public libcommon::base::Base<> {
 public:
  static constexpr uint32_t kPatternCount = 9;
  static constexpr uint32_t kPathCacheCapacity = 20;

  // A named image part: the image entry and the part's size in pixels (the
  // other numbers are kept as read).
  struct TextureResourceDef {
    libutils::VornString<> file;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t value1 = 0;
    uint16_t value2 = 0;
    uint16_t value5 = 0;
    uint16_t value6 = 0;
  };

  TextureManager();
  ~TextureManager() override;

  // Makes the mutex and the containers and signs up with `products` (which
  // replays the products it holds, so Load (product) may run here).
  ErrorType Construct(products::ListenerRegistryInterface* products);
  // Signs up for the per-frame Update with `display_link`.
  ErrorType InitGraphics(DisplayLinkRegistryInterface* display_link);
  // Deletes the patterns, processes the pending releases and signs off.
  ErrorType ReleaseGraphics();
  // Fatal when a pattern is still held by anyone but the manager.
  void CheckBuiltinTexturesReleased();

  // Pattern `index` (0..8), with one reference for the caller; null when it
  // cannot be made.
  Texture* Load(uint32_t index);
  // A new texture of the resource `id`; null with `error` (may be null) set:
  // kErrNotInitialized without a textures product, kErrNotFound without a
  // definition, kErrInvalidSize for a definition of zero size.
  Texture* LoadFromResourceID(const libutils::VornString<>& id, ErrorType* error = nullptr);
  // A texture read from a PVR file, shared by path while any holder keeps it.
  Texture* Load(const char* path, ErrorType* error = nullptr);

  ErrorType AddTextureResource(const libutils::VornString<>& name, const TextureResourceDef& def);
  // Reads descriptions from the message's current position.
  ErrorType AddTextureResources(api::InputMessage* message);
  bool GetTextureResource(const libutils::VornString<>& name, TextureResourceDef* def);
  uint32_t GetTextureResourceCount();

  // Gives one reference back; the last one is kept until the next Update.
  void ReleaseTexture(Texture* texture);
  bool HasTextureResources() const { return textures_file_ != nullptr; }

  // Display link (GL thread): deletes the textures whose last reference was
  // given back.
  ErrorType Update() override;
  // Products listener: takes and lets go of the textures product.
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

 private:
  friend class base::Singleton<TextureManager>;

  struct TextOrder {
    static bool IsLess(const libutils::VornString<>& a, const libutils::VornString<>& b) { return a.Compare(b) < 0; }
    static bool IsEqual(const libutils::VornString<>& a, const libutils::VornString<>& b) {
      return a.Compare(b) == 0;
    }
  };
  using Definitions = container::Map<libutils::VornString<>, TextureResourceDef, TextOrder>;
  struct PathEntry {
    libutils::VornString<>* path;
    Texture* texture;
  };
  // Oldest first.
  using PathList = libcollection::DynArray<PathEntry>;

  ErrorType LoadTextureResourcesFile(resources::TexturesFile* file);
  ErrorType ParseDescriptions(api::InputMessage* message);
  ErrorType AddTextureResourceLocked(const libutils::VornString<>& name, const TextureResourceDef& def);
  void ProcessPendingReleases();
  // Unloads the GL object, clears a pattern slot or path entry and drops the
  // last reference.
  void DeleteTexture(Texture* texture);
  void ForgetPath(const Texture* texture);

  OsalMutex* mutex_ = nullptr;
  libcollection::DynArray<Texture*>* pending_ = nullptr;
  PathList* paths_ = nullptr;
  Texture* patterns_[kPatternCount] = {};
  resources::TexturesFile* textures_file_ = nullptr;
  Definitions* definitions_ = nullptr;
  products::ListenerRegistryInterface* products_ = nullptr;
  DisplayLinkRegistryInterface* display_link_ = nullptr;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_TEXTURE_MANAGER_H_
