// The 3D models product (product type 13, "locator"): named textured models
// (the position marker's shapes, such as "locator_base.obj.bin" or
// "compass.obj.bin"), one archive entry each. The file keeps an archive
// reader over its main stream and loads a model by entry name; it uses no
// section table.
//
// A model entry is a bit stream: the Header, then vertexCount vertices
// (position x, y, z, normal x, y, z, texture u, v: signed multi-bit values
// of the position, normal and texture-coordinate groups, fixed point with 16
// fraction bits), then indexCount signed deltas (indexGroups) whose running
// sum, held in 16 bits, gives the indices, then padding to the next byte
// and textureSize bytes of texture (a PVRTC image).
//
// ModelDecoder walks those steps for any consumer (a Model here, a scene
// node in the renderer), so the layout is read in one place.
//
// Life and threads as for every product file: reference counted; LoadModel
// moves the file's stream, so one call at a time per file.
#ifndef LIBQELD_MAP_MODELS_FILE_H_
#define LIBQELD_MAP_MODELS_FILE_H_

#include <cstdint>

#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/io/serializable_interface.h"
#include "libqeld/io/window_istream.h"
#include "libqeld/map/base_map_file.h"
#include "libqeld/map/models/vertex.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace graphics {
namespace scene {
template <class T>
class VisualSceneNode;
}  // namespace scene
}  // namespace graphics

namespace map {
namespace models {

// The head of a model entry: texture size, vertex and index counts
// (multi-byte), then the index, position, normal and texture-coordinate
// group descriptors.
class Header : public io::SerializableInterface, public libcommon::base::Base<> {
 public:
  ErrorType Serialize(io::OStreamInterface* out) override;
  ErrorType Deserialize(io::IStreamInterface* in) override;

  uint32_t textureSize = 0;
  uint32_t vertexCount = 0;
  uint32_t indexCount = 0;
  io::MultiBitGroup indexGroups;
  io::MultiBitGroup positionGroups;
  io::MultiBitGroup normalGroups;
  io::MultiBitGroup texCoordGroups;
};

// A decoded model; owns its arrays. One thread at a time.
class Model : public libcommon::base::Base<> {
 public:
  Model() = default;
  virtual ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Stores the counts and allocates the arrays. kErrNoMemory, also when a
  // byte size does not fit 32 bits.
  ErrorType Construct(uint32_t vertex_count, uint32_t index_count, uint32_t texture_size);

  uint32_t vertexCount = 0;
  uint32_t indexCount = 0;
  uint32_t textureSize = 0;
  Vertex* vertices = nullptr;  // owned
  uint16_t* indices = nullptr;  // owned
  uint8_t* texture = nullptr;   // owned
};

// Reads one model entry step by step: Construct (header), then exactly
// Header().vertexCount NextVertex calls, Header().indexCount NextIndex calls
// and one ReadTexture. The entry is read through a window, so no read leaves
// it; counts that the entry's size cannot hold are refused up front.
class ModelDecoder {
 public:
  ModelDecoder() : bits_(&window_) {}
  ModelDecoder(const ModelDecoder&) = delete;
  ModelDecoder& operator=(const ModelDecoder&) = delete;

  // Reads the header of the entry at [offset, offset + size) of `stream`.
  // kErrBadStream when the counts need more bits than the entry holds; the
  // stream's or coder's code.
  ErrorType Construct(io::IStreamInterface* stream, uint32_t offset, uint32_t size);
  const models::Header& GetHeader() const { return header_; }

  ErrorType NextVertex(Vertex* out);
  ErrorType NextIndex(uint16_t* out);
  // Aligns to the next byte and reads Header().textureSize bytes.
  ErrorType ReadTexture(uint8_t* out);

 private:
  io::WindowIStream window_;
  io::BitIStreamAdapter bits_;
  models::Header header_;
  uint16_t index_sum_ = 0;
};

class File : public map::BaseMapFile {
 public:
  explicit File(const uint16_t& product_id);
  ~File() override;

  // The base open, then the archive reader over the main stream.
  ErrorType Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) override;

  // Decodes the entry `name` into a new Model handed to the caller, who
  // owns it (out stays null on failure). kErrNotFound (with an error line)
  // for an unknown entry; kErrNoMemory; kErrBadStream for counts the entry
  // cannot hold; stream and coder codes.
  ErrorType LoadModel(const char* name, Model** out);
  // Decodes the entry `name` into a new drawable node handed to the caller:
  // indexed triangles of positions (times `scale`), normals and texture
  // coordinates, the positions' bounding box, and the texture loaded from
  // the entry's PVR container. Objects already handed over stay with the
  // caller on failure.
  ErrorType LoadModel(const char* name, float scale, graphics::scene::VisualSceneNode<float>** out);

 private:
  // Finds the entry and reads its header into `decoder`.
  ErrorType StartModel(const char* name, ModelDecoder* decoder);

  epa::EpaReader* epa_reader_ = nullptr;
};

}  // namespace models
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_MODELS_FILE_H_
