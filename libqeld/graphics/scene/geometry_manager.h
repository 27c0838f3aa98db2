// GeometryManager: the process-wide owner of the tessellators the layer
// proxies share: two Tessellator<int32_t> for map coordinates and two
// Tessellator<float> for overlays, held by value. Beside them it keeps a
// product registry of its own and a shared scratch vertex array sized from
// that registry (ten vertices per element of the largest road-layer
// geometry count).
//
// The root engine proxy creates the singleton and calls Construct when
// graphics come up, and deletes it when they go; nothing registers it as a
// products or display-link listener, so in practice the registry stays
// empty and the tessellators are its working part. No lock: creation,
// Construct and deletion happen on the graphics thread, and the proxies that
// share a tessellator run their tessellations one after the other.
#ifndef LIBQELD_GRAPHICS_SCENE_GEOMETRY_MANAGER_H_
#define LIBQELD_GRAPHICS_SCENE_GEOMETRY_MANAGER_H_

#include "libqeld/base/error_type.h"
#include "libqeld/base/singleton.h"
#include "libqeld/display_link_interface.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/tessellator.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/products/listener_interface.h"
#include "libqeld/threading/locking.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace graphics {
namespace scene {

class GeometryManager : public base::Singleton<GeometryManager>,
                        public libcommon::base::Base<>,
                        public products::ListenerInterface,
                        public NativeGraphicsInterface {
 public:
  using Registry = map::MapManager<threading::NoLock>;
  using SharedArray = CustomDataArray<VertexP2FT2F>;

  GeometryManager() = default;
  // Deletes the registry; the shared array is ReleaseGraphics' to release.
  ~GeometryManager() override;

  // The registry, then the four tessellators in member order; the first
  // failure is returned and the later members stay unconstructed.
  ErrorType Construct();
  // (Re)creates the shared vertex array.
  ErrorType AllocateBuffers();

  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;
  ErrorType Update() override { return kErrNone; }
  ErrorType Render() override { return kErrNone; }
  ErrorType InitGraphics() override;
  ErrorType ReleaseGraphics() override;

  Tessellator<int32_t>& GetFirstMapTessellator() { return first_map_; }
  Tessellator<float>& GetFirstFloatTessellator() { return first_float_; }
  Tessellator<int32_t>& GetSecondMapTessellator() { return second_map_; }
  Tessellator<float>& GetSecondFloatTessellator() { return second_float_; }
  Registry* GetRegistry() const { return registry_; }
  SharedArray* GetSharedArray() const { return shared_array_; }

 private:
  Registry* registry_ = nullptr;
  SharedArray* shared_array_ = nullptr;
  Tessellator<int32_t> first_map_;
  Tessellator<float> first_float_;
  Tessellator<int32_t> second_map_;
  Tessellator<float> second_float_;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_GEOMETRY_MANAGER_H_
