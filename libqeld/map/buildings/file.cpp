/*
 * Reads and writes the header of a buildings product, sizes the arrays one decoded building goes
 * into, and names the sections the product needs. Deserialize and Serialize pass the same fields
 * in the same order, which keeps a written header readable. A Building's point capacity counts
 * both rings, so an outline of n points needs room for 2n.
 */
#include "libqeld/map/buildings/file.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/content_file.h"

namespace libqeld {
namespace map {
namespace buildings {

ErrorType FileHeader::Deserialize(io::IStreamInterface* in) {
  ErrorType error_ck = DecodeCountsAndGroups(in, {&maxOutlinePoints, &maxTriangles, &reserved1, &reserved2},
                                             {&indexGroups, &deltaGroups});
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType FileHeader::Serialize(io::OStreamInterface* out) {
  ErrorType error_ck = EncodeCountsAndGroups(out, {maxOutlinePoints, maxTriangles, reserved1, reserved2},
                                             {&indexGroups, &deltaGroups});
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

Building::~Building() { Release(); }

void Building::Release() {
  FreeArray(&points);
  FreeArray(&indices);
  // With capacities of 0, Iterator::Next refuses every building that has points or triangles.
  pointCapacity = 0;
  indexCapacity = 0;
}

ErrorType Building::Construct(uint32_t point_capacity, uint32_t triangle_capacity) {
  Release();
  pointCount = 0;
  indexCount = 0;
  // Widened so that the product cannot wrap: 1,500,000,000 triangles need 4,500,000,000 indices,
  // above UINT32_MAX, so nothing is allocated.
  const uint64_t index_capacity = static_cast<uint64_t>(triangle_capacity) * 3;
  if (index_capacity <= UINT32_MAX) {
    points = static_cast<Point*>(AllocateArray(point_capacity, sizeof(Point)));
    indices = static_cast<uint16_t*>(AllocateArray(static_cast<uint32_t>(index_capacity), sizeof(uint16_t)));
  }
  // One array may exist without the other; Release frees it.
  if (points == nullptr || indices == nullptr) {
    Release();
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  pointCapacity = point_capacity;
  indexCapacity = static_cast<uint32_t>(index_capacity);
  return kErrNone;
}

namespace {
constexpr int32_t kRequiredSections[] = {File::kHeaderSection, File::kIdxSection, File::kDataSection};
}  // namespace

File::File(const uint16_t& product_id)
    : IndexedContentFile(product_id, kRequiredSections, 3, kHeaderSection, kIdxSection) {}

File::~File() = default;

}  // namespace buildings
}  // namespace map
}  // namespace libqeld
