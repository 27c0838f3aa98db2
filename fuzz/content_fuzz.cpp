// Fuzz target: the content products - speed cameras, buildings, landmarks,
// 3D models, traffic and points of interest - from arbitrary bytes. The input is written to an
// in-memory file and created through the factory and opened directly as
// each content class (past the archive seal, which refuses nearly every
// mutated archive); a speed camera file's leaves are iterated camera by
// camera, a buildings or landmarks file's leaf by leaf, and a models
// file's entries loaded. The headers are also
// deserialised straight from the input. Everything must end in a result
// code, never a crash, an out-of-bounds access or a leak. The data cache
// lives for one input only (see product_input.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/product_input.h"
#include "libqeld/base/error_type.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/map/buildings/file.h"
#include "libqeld/map/buildings/iterator.h"
#include "libqeld/map/landmarks/file.h"
#include "libqeld/map/landmarks/iterator.h"
#include "libqeld/map/models/file.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/speedcameras/file.h"
#include "libqeld/map/speedcameras/iterator.h"
#include "libqeld/map/traffic/file.h"
#include "libqeld/products/file.h"
#include "platform/android/log_capture.h"
#include "support/libutils/vorn_string.h"

namespace {

using libqeld::kErrNone;
namespace map = libqeld::map;

const libqeld::math::Aabb2D<int> kEverywhere(INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2 - 1);

void ReadCameras(map::speedcameras::File* file) {
  map::speedcameras::File::LeafList leaves;
  if (leaves.Construct() != kErrNone) return;
  file->GetLeafSet(kEverywhere, &leaves);
  map::speedcameras::Iterator iterator;
  if (iterator.Construct(file) == kErrNone) {
    for (auto it = leaves.begin(); it != leaves.end(); ++it) {
      if (iterator.Prepare(*it) != kErrNone || iterator.Begin() != kErrNone) continue;
      map::speedcameras::SpeedCamera camera;
      while (iterator.Next(&camera) == kErrNone) {
      }
    }
  }
  leaves.Clear();
}

// Every building of every leaf, into a record of the header's capacities
// (bounded, so a hostile header does not ask for gigabytes).
void ReadBuildings(map::buildings::File* file) {
  map::buildings::File::LeafList leaves;
  if (leaves.Construct() != kErrNone) return;
  file->GetLeafSet(kEverywhere, &leaves);
  map::buildings::Iterator iterator;
  map::buildings::Building building;
  const map::buildings::FileHeader* header = file->GetHeader();
  const uint32_t points = header->maxOutlinePoints < 4096 ? 2 * header->maxOutlinePoints : 8192;
  const uint32_t triangles = header->maxTriangles < 4096 ? header->maxTriangles : 4096;
  if (iterator.Construct(file) == kErrNone && building.Construct(points, triangles) == kErrNone) {
    for (auto it = leaves.begin(); it != leaves.end(); ++it) {
      if (iterator.Prepare(*it) != kErrNone || iterator.Begin() != kErrNone) continue;
      while (iterator.Next(&building) == kErrNone) {
      }
    }
  }
  leaves.Clear();
}

// Every landmark of every leaf, the boxes alone and then whole.
void ReadLandmarks(map::landmarks::File* file) {
  map::landmarks::File::LeafList leaves;
  if (leaves.Construct() != kErrNone) return;
  file->GetLeafSet(kEverywhere, &leaves);
  map::landmarks::Iterator iterator;
  map::landmarks::Landmark landmark;
  const map::landmarks::Header* header = file->GetHeader();
  auto bounded = [](uint32_t value) { return value < 4096 ? value : 4096u; };
  if (iterator.Construct(file) == kErrNone &&
      landmark.Construct(bounded(header->maxVertices), bounded(header->maxIndices),
                         bounded(header->maxTextureBytes)) == kErrNone) {
    for (auto it = leaves.begin(); it != leaves.end(); ++it) {
      if (iterator.Prepare(*it) != kErrNone || iterator.Begin() != kErrNone) continue;
      while (iterator.NextBBox(&landmark) == kErrNone) {
      }
      if (iterator.Begin() != kErrNone) continue;
      while (iterator.Next(&landmark) == kErrNone) {
      }
    }
  }
  leaves.Clear();
}

void LoadModels(map::models::File* file) {
  for (const char* name : {"locator_base.obj.bin", "compass.obj.bin", "model"}) {
    map::models::Model* model = nullptr;
    if (file->LoadModel(name, &model) == kErrNone) delete model;
  }
}

// Leaves of every group, of one group and of none.
void QueryPoiLeaves(map::pois::File* file) {
  map::pois::File::LeafList leaves;
  if (leaves.Construct() != kErrNone) return;
  for (uint16_t mask : {0xFFFF, 0x0001, 0x0000}) {
    file->GetLeafSet(kEverywhere, &leaves, mask);
    leaves.Clear();
  }
}

// Whatever the created or opened product is, reads what its class offers.
void Exercise(libqeld::products::File* file) {
  if (auto* cameras = dynamic_cast<map::speedcameras::File*>(file)) ReadCameras(cameras);
  if (auto* buildings = dynamic_cast<map::buildings::File*>(file)) ReadBuildings(buildings);
  if (auto* landmarks = dynamic_cast<map::landmarks::File*>(file)) ReadLandmarks(landmarks);
  if (auto* models = dynamic_cast<map::models::File*>(file)) LoadModels(models);
  if (auto* pois = dynamic_cast<map::pois::File*>(file)) QueryPoiLeaves(pois);
}

void OpenDirectly(libqeld::products::File* file) {
  if (file == nullptr) return;
  if (file->Open(fuzz::ProductInput::Path(), libqeld::io::kFileModeReadBinary, 0) == kErrNone) Exercise(file);
  file->Release();
}

template <class Header>
void DeserializeHeader(const uint8_t* data, size_t size) {
  libqeld::io::MemoryIStream stream;
  if (stream.Construct(data, static_cast<uint32_t>(size)) != kErrNone) return;
  Header header;
  header.Deserialize(&stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::ProductInput::Start("content_fuzz");
  if (!started) return 0;
  fuzz::ProductInput::Scope input(data, size);
  if (!input.ok()) return 0;
  platform::android::LogCapture quiet(false);

  const libutils::VornString<> path(fuzz::ProductInput::Path());
  libqeld::products::File* product = nullptr;
  if (libqeld::products::File::Create(path, 1, &product) == kErrNone) {
    Exercise(product);
    product->Release();
  }
  OpenDirectly(new map::speedcameras::File(2));
  OpenDirectly(new map::buildings::File(3));
  OpenDirectly(new map::landmarks::File(4));
  OpenDirectly(new map::models::File(5));
  OpenDirectly(new map::traffic::tmc::File(6));
  OpenDirectly(new map::pois::File(7));

  DeserializeHeader<map::speedcameras::Header>(data, size);
  DeserializeHeader<map::buildings::FileHeader>(data, size);
  DeserializeHeader<map::landmarks::Header>(data, size);
  DeserializeHeader<map::models::Header>(data, size);
  DeserializeHeader<map::pois::FileHeader>(data, size);
  return 0;
}
