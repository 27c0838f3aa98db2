// File::Create: the product factory. Kept apart from the product base because
// it is the one place that knows every product class.
#include "libqeld/debug/error_line.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/buildings/file.h"
#include "libqeld/map/landmarks/file.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/models/file.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/speedcameras/file.h"
#include "libqeld/map/store_map_file.h"
#include "libqeld/map/traffic/file.h"
#include "libqeld/map/world_map_file.h"
#include "libqeld/products/file.h"
#include "libqeld/resources/poi_file.h"
#include "libqeld/resources/shield_lib_file.h"
#include "libqeld/resources/textures_file.h"

namespace libqeld {
namespace products {

namespace {

// A new, unopened file of the class of `type`; null when the class cannot be
// allocated. `supported` is false for a type without a class.
File* NewProductOfType(int32_t type, uint16_t product_id, bool* supported) {
  *supported = true;
  switch (type) {
    case kProductTypeWorldMap:
      return new map::WorldMapFile(product_id);
    case kProductTypeStoreMap:
      return new map::StoreMapFile(product_id);
    case kProductTypeMap:
      return new map::MapFile(product_id);
    case kProductTypeBuilding:
      return new map::buildings::File(product_id);
    case kProductTypePoi:
      return new map::pois::File(product_id);
    case kProductTypeLandmark:
      return new map::landmarks::File(product_id);
    case kProductTypeTraffic:
      return new map::traffic::tmc::File(product_id);
    case kProductTypeAddressPoint:
      return new map::apt::File(product_id);
    case kProductTypePoiResources:
      return new resources::PoiFile(product_id);
    case kProductTypeTextureResources:
      return new resources::TexturesFile(product_id);
    case kProductTypeShieldLib:
      return new resources::ShieldLibFile(product_id);
    case kProductTypeSpeedCamera:
      return new map::speedcameras::File(product_id);
    case kProductTypeLocator:
      return new map::models::File(product_id);
    default:
      *supported = false;
      return nullptr;
  }
}

}  // namespace

ErrorType File::Create(const libutils::VornString<>& path, uint16_t product_id, File** out) {
  int32_t type = kProductTypeNone;
  ErrorType error_ck = ValidateProductAndGetType(path, &type);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  bool supported = false;
  File* file = NewProductOfType(type, product_id, &supported);
  if (!supported) return kErrNotSupported;
  if (file == nullptr) {
    *out = nullptr;
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  *out = file;
  // Through the virtual Open, so the product class's own open runs.
  ErrorType my_only_rv = file->Open(path.GetText(), io::kFileModeReadBinary, 0);
  if (my_only_rv != kErrNone) {
    file->Release();
    *out = nullptr;
    QELD_ERROR_LINE(my_only_rv);
    return my_only_rv;
  }
  return kErrNone;
}

}  // namespace products
}  // namespace libqeld
