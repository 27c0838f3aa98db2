// MaterialManager: shares the materials read from data streams. A material
// at a given offset of a given stream object is decoded once and handed out
// with a reference to every user that asks for the same place; the last
// Release removes and deletes it. Entries are keyed by the pair (stream
// object, offset), which stays exact for any address width.
//
// Process-wide (GetInstance), made and constructed by the graphics
// initialisation and destroyed by the graphics release, where every
// material must have been given back. No lock: one thread at a time (the GL thread).
#ifndef LIBQELD_GRAPHICS_SCENE_MATERIAL_MANAGER_H_
#define LIBQELD_GRAPHICS_SCENE_MATERIAL_MANAGER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/base/singleton.h"
#include "libqeld/container/map.h"
#include "libqeld/graphics/scene/material.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace io {
class IStreamInterface;
}  // namespace io

namespace graphics {
namespace scene {

class MaterialManager : public base::Singleton<MaterialManager>, public libcommon::base::Base<> {
 public:
  // Where a material is stored.
  struct Key {
    uintptr_t stream;
    uint32_t offset;
  };
  struct KeyOrder {
    static bool IsLess(const Key& a, const Key& b) {
      return a.stream != b.stream ? a.stream < b.stream : a.offset < b.offset;
    }
    static bool IsEqual(const Key& a, const Key& b) { return a.stream == b.stream && a.offset == b.offset; }
  };

  MaterialManager() = default;
  // Every material must have been released (fatal assertion otherwise).
  ~MaterialManager();
  MaterialManager(const MaterialManager&) = delete;
  MaterialManager& operator=(const MaterialManager&) = delete;

  // Makes the map; a second call keeps it.
  ErrorType Construct();
  // The material at `offset` of `stream`, with one reference for the
  // caller, or null when it cannot be made or decoded.
  Material<float>* Load(io::IStreamInterface* stream, uint32_t offset);
  // Gives one reference back; the last removes and deletes the material.
  void Release(Material<float>* material);

  uint32_t GetCount() const;

 private:
  using Materials = container::Map<Key, Material<float>*, KeyOrder>;

  Materials* materials_ = nullptr;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_MATERIAL_MANAGER_H_
