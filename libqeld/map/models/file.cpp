/*
 * Turns a named archive entry into either a plain Model or a drawable scene node. Both LoadModel
 * overloads go through StartModel, which looks the name up and points a ModelDecoder at the
 * entry's bytes, and then pull vertices, indices and texture from that decoder. The decoder keeps
 * one bit position across all calls, so the steps must run in entry order and for the full counts;
 * skipping one shifts everything read after it. Open has to succeed before a load, because it
 * creates the archive reader that the lookup needs. The two overloads differ in ownership on
 * failure: the Model form hands out nothing, the node form may hand out a partly filled node.
 */
#include "libqeld/map/models/file.h"

#include "libqeld/graphics/scene/texture.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/memory/memory_manager.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/map/content_file.h"

namespace libqeld {
namespace map {
namespace models {

// The counts and groups are listed in stream order, which must stay the same as in Serialize or
// written entries no longer read back.
ErrorType Header::Deserialize(io::IStreamInterface* in) {
  ErrorType error_ck = DecodeCountsAndGroups(in, {&textureSize, &vertexCount, &indexCount},
                                             {&indexGroups, &positionGroups, &normalGroups, &texCoordGroups});
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Header::Serialize(io::OStreamInterface* out) {
  ErrorType error_ck = EncodeCountsAndGroups(out, {textureSize, vertexCount, indexCount},
                                             {&indexGroups, &positionGroups, &normalGroups, &texCoordGroups});
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

Model::~Model() {
  FreeArray(&vertices);
  FreeArray(&indices);
  FreeArray(&texture);
}

// Frees the old arrays first, so a Model can be constructed again. The counts are stored before
// the allocations, so after a failure they do not prove that the arrays exist.
ErrorType Model::Construct(uint32_t vertex_count, uint32_t index_count, uint32_t texture_size) {
  FreeArray(&vertices);
  FreeArray(&indices);
  FreeArray(&texture);
  vertexCount = vertex_count;
  indexCount = index_count;
  textureSize = texture_size;
  vertices = static_cast<Vertex*>(AllocateArray(vertex_count, sizeof(Vertex)));
  indices = static_cast<uint16_t*>(AllocateArray(index_count, sizeof(uint16_t)));
  texture = static_cast<uint8_t*>(AllocateArray(texture_size, 1));
  // Arrays that were obtained before the failure stay in their members, and the destructor frees
  // them.
  if (vertices == nullptr || indices == nullptr || texture == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

// Resets the index sum so that a reused decoder does not carry the last entry's indices into the
// next. The window must be set up before the header is read, since bits_ reads through it.
ErrorType ModelDecoder::Construct(io::IStreamInterface* stream, uint32_t offset, uint32_t size) {
  index_sum_ = 0;
  ErrorType error_ck = window_.Construct(stream, offset, size);
  if (error_ck == kErrNone) error_ck = header_.Deserialize(&bits_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Every vertex value takes at least its sign bit, every index delta at
  // least one bit, and the texture its bytes: counts the entry cannot hold
  // are refused before anything is allocated by them.
  uint64_t position = 0;
  error_ck = bits_.TellBits(&position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The factor 8 is the number of values per vertex (3 + 3 + 2) at one bit each. For a header of
  // 160 bits, 4 vertices, 6 indices and 100 texture bytes this is 160 + 32 + 6 + 800 = 998 bits:
  // an entry of 125 bytes (1000 bits) passes, one of 124 (992) is refused. The casts matter, as
  // 2^29 vertices times 8 would wrap to 0 in 32 bits. It is a lower bound, so later reads can
  // still fail.
  const uint64_t needed = position + static_cast<uint64_t>(header_.vertexCount) * 8 + header_.indexCount +
                          static_cast<uint64_t>(header_.textureSize) * 8;
  if (needed > static_cast<uint64_t>(size) * 8) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  return kErrNone;
}

// Reads the eight values of one vertex; the order of the table is the stream order. With 16
// fraction bits a decoded 98304 becomes 1.5. On failure the fields already read stay written in
// `out`.
ErrorType ModelDecoder::NextVertex(Vertex* out) {
  struct Field {
    float* values;
    uint32_t count;
    const io::MultiBitGroup* group;
  } fields[] = {{out->position, 3, &header_.positionGroups},
                {out->normal, 3, &header_.normalGroups},
                {out->texCoord, 2, &header_.texCoordGroups}};
  for (const Field& field : fields) {
    io::MultiBitCoder coder(&bits_, field.group);
    for (uint32_t i = 0; i < field.count; ++i) {
      int32_t fixed = 0;
      ErrorType error_ck = coder.Decode(&fixed);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      field.values[i] = static_cast<float>(fixed) * Vertex::kFixedPointScale;
    }
  }
  return kErrNone;
}

// Deltas 4, 1, -3 give the indices 4, 5, 2: the cast turns -3 into 65533, and 5 + 65533 wraps to
// 2. A failed decode leaves both the sum and `out` unchanged.
ErrorType ModelDecoder::NextIndex(uint16_t* out) {
  io::MultiBitCoder coder(&bits_, &header_.indexGroups);
  int32_t delta = 0;
  ErrorType error_ck = coder.Decode(&delta);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The running sum is held in 16 bits and wraps past 65535.
  index_sum_ = static_cast<uint16_t>(index_sum_ + static_cast<uint16_t>(delta));
  *out = index_sum_;
  return kErrNone;
}

// The index deltas can end in the middle of a byte, hence the alignment before the bytes are read.
// A texture size of 0 reads nothing and succeeds.
ErrorType ModelDecoder::ReadTexture(uint8_t* out) {
  uint32_t read = 0;
  ErrorType error_ck = bits_.AlignToByte();
  if (error_ck == kErrNone && header_.textureSize > 0) {
    error_ck = bits_.ReadBytes(out, header_.textureSize, &read);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

File::File(const uint16_t& product_id) : map::BaseMapFile(product_id) {}

// Runs before the base class is destroyed, so the reader goes while the file it was built on still
// exists. Without an Open the pointer is null and the delete does nothing.
File::~File() { delete epa_reader_; }

ErrorType File::Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) {
  ErrorType error_ck = BaseMapFile::Open(path, mode, base_offset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The base open comes first because the reader is built on the stream it provides.
  epa_reader_ = new epa::EpaReader(GetHeaderStream());
  if (epa_reader_ == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = ConstructHeaderReader(epa_reader_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType File::StartModel(const char* name, ModelDecoder* decoder) {
  if (epa_reader_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  epa::EpaFileEntry entry;
  ErrorType error_ck = epa_reader_->GetFileEntry(name, &entry);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = decoder->Construct(GetHeaderStream(), entry.offset, entry.size);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType File::LoadModel(const char* name, Model** out) {
  *out = nullptr;
  ModelDecoder decoder;
  ErrorType error_ck = StartModel(name, &decoder);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const Header& header = decoder.GetHeader();
  Model* model = new Model();
  if (model == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = model->Construct(header.vertexCount, header.indexCount, header.textureSize);
  // Each loop also tests the error code, so a failed Construct or decode skips all remaining steps
  // and ends in the single cleanup below.
  for (uint32_t i = 0; i < header.vertexCount && error_ck == kErrNone; ++i) {
    error_ck = decoder.NextVertex(&model->vertices[i]);
  }
  for (uint32_t i = 0; i < header.indexCount && error_ck == kErrNone; ++i) {
    error_ck = decoder.NextIndex(&model->indices[i]);
  }
  if (error_ck == kErrNone) error_ck = decoder.ReadTexture(model->texture);
  if (error_ck != kErrNone) {
    delete model;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *out = model;
  return kErrNone;
}

// The node is stored in `out` as soon as it exists, so after a later failure the caller still has
// a node to delete; `out` is null only if the failure came earlier.
ErrorType File::LoadModel(const char* name, float scale, graphics::scene::VisualSceneNode<float>** out) {
  using graphics::scene::GeometryInstance;
  using graphics::scene::Texture;
  *out = nullptr;
  ModelDecoder decoder;
  ErrorType error_ck = StartModel(name, &decoder);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const Header& header = decoder.GetHeader();
  auto* node = new graphics::scene::VisualSceneNode<float>();
  if (node == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  *out = node;
  auto* texture = new Texture();
  if (texture == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // The node keeps the texture's reference and gives it back when deleted.
  node->SetTexture(texture);
  node->SetOwnsTexture(true);
  error_ck = texture->Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  auto* geometry = new GeometryInstance<float>();
  if (geometry == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Attached before it is constructed, so a failure below leaves it reachable through the node.
  node->SetGeometryInstance(geometry);
  error_ck = geometry->Construct(graphics::scene::kGeometryTypeIndexedTriangles, graphics::kVertexTypeP3FT2FN3F,
                                 header.vertexCount, header.indexCount);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  math::Aabb3D<float> box;
  for (uint32_t i = 0; i < header.vertexCount; ++i) {
    Vertex decoded;
    error_ck = decoder.NextVertex(&decoded);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    graphics::Vertex v;
    // Only positions are scaled, and the box is built from the scaled values: 1.5 with a scale of
    // 2 enters both as 3.0. Normals and texture coordinates stay as decoded.
    v.x = decoded.position[0] * scale;
    v.y = decoded.position[1] * scale;
    v.z = decoded.position[2] * scale;
    v.nx = decoded.normal[0];
    v.ny = decoded.normal[1];
    v.nz = decoded.normal[2];
    v.u = decoded.texCoord[0];
    v.v = decoded.texCoord[1];
    const math::Vector3D<float> position(v.x, v.y, v.z);
    // The first vertex starts the box, so the default box adds no point of its own: x values 5 and
    // 7 span 5 to 7.
    if (i == 0) {
      box = math::Aabb3D<float>(position);
    } else {
      box.AddPoint(position);
    }
    error_ck = geometry->GetVertexBuffer()->AddVertex(v);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  for (uint32_t i = 0; i < header.indexCount; ++i) {
    uint16_t index = 0;
    error_ck = decoder.NextIndex(&index);
    if (error_ck == kErrNone) error_ck = geometry->GetIndexBuffer()->AddIndex(index);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  geometry->SetBoundingBox(box);
  // Asks for at least one byte, so an empty texture does not depend on what a zero-sized
  // allocation returns.
  uint8_t* bytes = static_cast<uint8_t*>(memory::MemoryManager::GetInstance()->Alloc(
      header.textureSize != 0 ? header.textureSize : 1));
  if (bytes == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType rv = decoder.ReadTexture(bytes);
  texture->wrap_s = 0;
  texture->wrap_t = 0;
  texture->mag_filter = 1;
  texture->min_filter = 5;
  texture->anisotropic = true;
  if (rv == kErrNone) rv = texture->LoadPVRTCFromMemory(bytes, header.textureSize);
  // Freed before the result is tested, so success and failure share one release. The texture load
  // must therefore be finished with the bytes when it returns.
  memory::MemoryManager::GetInstance()->Free(bytes);
  if (rv != kErrNone) {
    QELD_ERROR_LINE(rv);
    return rv;
  }
  return kErrNone;
}

}  // namespace models
}  // namespace map
}  // namespace libqeld
