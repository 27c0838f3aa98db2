// What every kj8host command shares: the engine session a command runs in
// (command_line/engine_session.h, with the commands' page size), the
// product ids its products get, and the products themselves: a road map and
// the products beside it that belong to it, opened through the engine's
// product registry as the application's are and released with the object.
//
//   return RunWithEngine([&] {
//     MapProducts products;
//     const ErrorType error = products.OpenRoadMap(path, kProductTypeAddressPoint);
//     if (error != kErrNone) return Failed(path, error);
//     ... products.road_map(), products.beside() ...
//   });
#ifndef TOOLS_KJ8HOST_SESSION_H_
#define TOOLS_KJ8HOST_SESSION_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/proxy/product_registry_proxy.h"
#include "tools/command_line/engine_session.h"

namespace libqeld {
namespace map {
class MapFile;
}  // namespace map
namespace products {
class File;
}  // namespace products
}  // namespace libqeld

namespace harness {
class ScratchDir;
}  // namespace harness

namespace kj8host {

// The pages of the engine's memory manager while a command runs.
constexpr uint32_t kPageSize = 4096;

// The registry numbers products from 1 in the order they are opened: a
// command's road map (its first, with bordering maps) is product 1, the
// products beside it follow.
constexpr uint16_t kRoadMapId = libqeld::proxy::ProductRegistryProxy::kFirstProductId;

// Runs `body` in an engine session of `parts`: `body`'s result, or 1 after
// printing the part that did not start.
int RunWithEngine(const command_line::EngineParts& parts, const std::function<int()>& body);
// The same with `megabytes` of kPageSize pages.
int RunWithEngine(const std::function<int()>& body, uint32_t megabytes = 64);

// A road map (or bordering road maps) and the products beside it, released
// when the object goes. Road maps named on the command line are opened by
// the engine's product registry, which numbers them from 1 in the order
// opened. The products found beside a road map are opened as the folder is
// searched, each once, with the next id after those before it: through the
// registry every file tried would take an id (a file that is not one of
// them too) and log a line of its own when it is not a product. Needs the
// engine session running.
class MapProducts {
 public:
  // No product of a kind beside the road map.
  static constexpr int32_t kNothingBeside = -1;

  MapProducts() = default;
  ~MapProducts();
  MapProducts(const MapProducts&) = delete;
  MapProducts& operator=(const MapProducts&) = delete;

  // Opens the road maps at `paths` in the order given. Stops at the first
  // that does not open (File::Create's error) or is not a road map
  // (kErrProductInvalid): road_maps().size() is its index.
  libqeld::ErrorType OpenRoadMaps(const std::vector<std::string>& paths);
  // Opens the road map at `path`, then, unless `beside_type` is
  // kNothingBeside, every product of that type in the road map's folder that
  // belongs to it (its dependency name is the road map's name), in the
  // folder's order.
  libqeld::ErrorType OpenRoadMap(const std::string& path, int32_t beside_type = kNothingBeside);
  // Opens the product of `type` at `path` as product 2 and the road map it
  // belongs to, the first file of its folder whose name is the product's
  // dependency name, as product 1. File::Create's error, kErrProductInvalid
  // when `path` is not of `type`, kErrNotFound when the folder holds no such
  // road map (then missing_road_map() is true and dependency() names the
  // one sought).
  libqeld::ErrorType OpenWithRoadMap(const std::string& path, int32_t type);
  // Opens one more product by the registry (the demo's own).
  libqeld::ErrorType Open(const std::string& path, libqeld::products::File** out);

  // The first road map; null before one is open.
  libqeld::map::MapFile* road_map() const { return road_maps_.empty() ? nullptr : road_maps_.front(); }
  const std::vector<libqeld::map::MapFile*>& road_maps() const { return road_maps_; }
  // The products beside the road map, in the order they were opened.
  const std::vector<libqeld::products::File*>& beside() const { return beside_; }
  // The road map OpenWithRoadMap looked for, and whether it was missing.
  const std::string& dependency() const { return dependency_; }
  bool missing_road_map() const { return missing_road_map_; }
  libqeld::proxy::ProductRegistryProxy* registry() { return &registry_; }

 private:
  libqeld::ErrorType Add(const std::string& path, libqeld::products::File** out);

  libqeld::proxy::ProductRegistryProxy registry_;
  size_t added_ = 0;
  std::vector<libqeld::products::File*> held_;      // opened outside the registry, released first
  std::vector<libqeld::map::MapFile*> road_maps_;
  std::vector<libqeld::products::File*> beside_;
  std::string dependency_;
  bool missing_road_map_ = false;
};

// The folder a command that keeps files of its own (the demo, the server)
// writes to: `output` (made when missing, kept), or a scratch folder removed
// with the object when `output` is empty. Its path is empty after a message
// when the folder cannot be made.
class OutputFolder {
 public:
  explicit OutputFolder(const std::string& output);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  const std::string& path() const { return path_; }
  bool kept() const { return !scratch_; }

 private:
  std::unique_ptr<harness::ScratchDir> scratch_;
  std::string path_;
};

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_SESSION_H_
