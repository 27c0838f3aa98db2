/*
 * Reads and writes the header of a landmark product, names the sections the product must have, and
 * manages the buffers that receive one decoded landmark. The header's group descriptors later tell
 * the iterator how to decode each kind of model value. Landmark::Construct has to succeed before a
 * model is decoded, because the iterator checks the model's sizes against the capacities set
 * there.
 */
#include "libqeld/map/landmarks/file.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/content_file.h"

namespace libqeld {
namespace map {
namespace landmarks {

ErrorType Header::Deserialize(io::IStreamInterface* in) {
  ErrorType error_ck = DecodeCountsAndGroups(
      in, {&reserved1, &maxTextureBytes, &maxVertices, &reserved2, &maxIndices, &reserved3, &reserved4},
      {&textureSizeGroups, &anchorGroups, &vertexCountGroups, &extraCountGroups, &indexCountGroups,
       &indexDeltaGroups, &positionGroups, &normalGroups, &texCoordGroups});
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Both lists must keep the same order as in Deserialize, or written headers would be read back
// into the wrong fields.
ErrorType Header::Serialize(io::OStreamInterface* out) {
  ErrorType error_ck = EncodeCountsAndGroups(
      out, {reserved1, maxTextureBytes, maxVertices, reserved2, maxIndices, reserved3, reserved4},
      {&textureSizeGroups, &anchorGroups, &vertexCountGroups, &extraCountGroups, &indexCountGroups,
       &indexDeltaGroups, &positionGroups, &normalGroups, &texCoordGroups});
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

Landmark::~Landmark() { Release(); }

void Landmark::Release() {
  FreeArray(&vertices);
  FreeArray(&indices);
  FreeArray(&texture);
  // Capacities fall to 0 together with the arrays, so that the iterator's size checks never admit
  // data for freed buffers.
  vertexCapacity = indexCapacity = textureCapacity = 0;
}

ErrorType Landmark::Construct(uint32_t vertex_capacity, uint32_t index_capacity, uint32_t texture_capacity) {
  // Earlier arrays go first, so their contents are lost even when the new allocation fails.
  Release();
  vertexCount = 0;
  indexCount = 0;
  reserved = 0;
  vertices = static_cast<models::Vertex*>(AllocateArray(vertex_capacity, sizeof(models::Vertex)));
  indices = static_cast<uint16_t*>(AllocateArray(index_capacity, sizeof(uint16_t)));
  texture = static_cast<uint8_t*>(AllocateArray(texture_capacity, 1));
  // One missing array makes the landmark unusable, so those that were obtained are given back too.
  if (vertices == nullptr || indices == nullptr || texture == nullptr) {
    Release();
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  vertexCapacity = vertex_capacity;
  indexCapacity = index_capacity;
  textureCapacity = texture_capacity;
  return kErrNone;
}

namespace {
// The constructor below passes the length as a plain 4, which has to follow any change here.
constexpr int32_t kRequiredSections[] = {File::kHeaderSection, File::kIdxSection, File::kDataSection,
                                         File::kModelSection};
}  // namespace

File::File(const uint16_t& product_id)
    : IndexedContentFile(product_id, kRequiredSections, 4, kHeaderSection, kIdxSection) {}

File::~File() = default;

}  // namespace landmarks
}  // namespace map
}  // namespace libqeld
