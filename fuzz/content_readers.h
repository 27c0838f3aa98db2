// What the content fuzz targets share: reading every building and every
// landmark of a file, leaf by leaf, into records of the header's capacities
// (bounded, so that a hostile header does not ask for gigabytes).
#ifndef FUZZ_CONTENT_READERS_H_
#define FUZZ_CONTENT_READERS_H_

#include <climits>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/map/buildings/file.h"
#include "libqeld/map/buildings/iterator.h"
#include "libqeld/map/landmarks/file.h"
#include "libqeld/map/landmarks/iterator.h"
#include "libqeld/math/aabb2d.h"

namespace fuzz {

// A query box that every leaf meets.
inline const libqeld::math::Aabb2D<int>& ContentEverywhere() {
  static const libqeld::math::Aabb2D<int> kEverywhere(INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2 - 1);
  return kEverywhere;
}

// Every building of every leaf, into a record of the header's capacities
// (bounded, so a hostile header does not ask for gigabytes).
inline void ReadBuildings(libqeld::map::buildings::File* file) {
  libqeld::map::buildings::File::LeafList leaves;
  if (leaves.Construct() != libqeld::kErrNone) return;
  file->GetLeafSet(ContentEverywhere(), &leaves);
  libqeld::map::buildings::Iterator iterator;
  libqeld::map::buildings::Building building;
  const libqeld::map::buildings::FileHeader* header = file->GetHeader();
  const uint32_t points = header->maxOutlinePoints < 4096 ? 2 * header->maxOutlinePoints : 8192;
  const uint32_t triangles = header->maxTriangles < 4096 ? header->maxTriangles : 4096;
  if (iterator.Construct(file) == libqeld::kErrNone && building.Construct(points, triangles) == libqeld::kErrNone) {
    for (auto it = leaves.begin(); it != leaves.end(); ++it) {
      if (iterator.Prepare(*it) != libqeld::kErrNone || iterator.Begin() != libqeld::kErrNone) continue;
      while (iterator.Next(&building) == libqeld::kErrNone) {
      }
    }
  }
  leaves.Clear();
}

// Every landmark of every leaf, the boxes alone and then whole.
inline void ReadLandmarks(libqeld::map::landmarks::File* file) {
  libqeld::map::landmarks::File::LeafList leaves;
  if (leaves.Construct() != libqeld::kErrNone) return;
  file->GetLeafSet(ContentEverywhere(), &leaves);
  libqeld::map::landmarks::Iterator iterator;
  libqeld::map::landmarks::Landmark landmark;
  const libqeld::map::landmarks::Header* header = file->GetHeader();
  auto bounded = [](uint32_t value) { return value < 4096 ? value : 4096u; };
  if (iterator.Construct(file) == libqeld::kErrNone &&
      landmark.Construct(bounded(header->maxVertices), bounded(header->maxIndices),
                         bounded(header->maxTextureBytes)) == libqeld::kErrNone) {
    for (auto it = leaves.begin(); it != leaves.end(); ++it) {
      if (iterator.Prepare(*it) != libqeld::kErrNone || iterator.Begin() != libqeld::kErrNone) continue;
      while (iterator.NextBBox(&landmark) == libqeld::kErrNone) {
      }
      if (iterator.Begin() != libqeld::kErrNone) continue;
      while (iterator.Next(&landmark) == libqeld::kErrNone) {
      }
    }
  }
  leaves.Clear();
}

}  // namespace fuzz

#endif  // FUZZ_CONTENT_READERS_H_
