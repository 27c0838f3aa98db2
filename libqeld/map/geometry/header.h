// Header: what every leaf of one road layer shares, read from the layer's
// "header" entry: the layer's first leaf id, six per-layer maxima, the five
// Huffman codebooks of the edge attributes, the four bit-width groups of
// coordinates and node references, and the table of direction values that
// edges index. The same class writes itself back in the same layout.
//
// "header" entry layout (byte aligned, little-endian; mb is the multi-byte
// integer of io::MbCoder; a codebook is a uint32 count n <= 1024 then n
// (symbol, uint32 weight) pairs; a group is an mb count <= 32 then one byte
// per width):
//   firstLeafId mb, maxNodeEdgeCount mb, maxEdgePointCount mb,
//   maxLinePointCount mb, reservedLimit mb, leafBufferUnit mb,
//   registryLimitB mb, valueCoder (uint32 symbols), typeCoder (Edge::Type),
//   extraTypeCoder (Edge::ExtraType as a uint32), byteCoder (1 byte),
//   shortCoder (uint16), shapePointGroup, nodeDeltaGroup, leafNodeGroup,
//   linePointGroup, indexTableCount mb, indexTableCount x mb entries.
// maxEdgePointCount is stored before maxLinePointCount, though the members
// are declared the other way round. No magic number, no version.
//
// Owned by its road layer for the layer's life; read-only after Deserialize,
// so every decoder of the layer may read it from its own thread.
#ifndef LIBQELD_MAP_GEOMETRY_HEADER_H_
#define LIBQELD_MAP_GEOMETRY_HEADER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/compression/huffman_coder.h"
#include "libqeld/container/compare.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/map_coder.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/io/ostream_interface.h"
#include "libqeld/io/serializable_interface.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace geometry {

class Header : public io::SerializableInterface, public libcommon::base::Base<> {
 public:
  typedef compression::HuffmanCoder<uint32_t, io::StandardCoder, container::compare::Less> ValueCoder;
  typedef compression::HuffmanCoder<edges::Edge::Type, io::MapCoder, container::compare::Less> TypeCoder;
  typedef compression::HuffmanCoder<edges::Edge::ExtraType, io::MapCoder, container::compare::Less> ExtraTypeCoder;
  typedef compression::HuffmanCoder<uint8_t, io::StandardCoder, container::compare::Less> ByteCoder;
  typedef compression::HuffmanCoder<uint16_t, io::StandardCoder, container::compare::Less> ShortCoder;

  Header();
  ~Header() override;
  Header(const Header&) = delete;
  Header& operator=(const Header&) = delete;

  // Writes the entry; each codebook from its coder's histogram (a loaded
  // header keeps its codebooks' entries for this). Stops at the first
  // failure with an error line.
  ErrorType Serialize(io::OStreamInterface* out) override;
  // Reads the entry from the stream's position. Stops at the first failure
  // with an error line and its code (kErrEndOfStream, kErrBadStream,
  // kErrOverflow, kErrNoMemory); what was read stays set.
  ErrorType Deserialize(io::IStreamInterface* in) override;

  // Replaces the table by `count` zero entries (kErrNoMemory, error line).
  ErrorType AllocateTables(uint32_t count);

  uint32_t firstLeafId;
  ValueCoder valueCoder;
  TypeCoder typeCoder;
  ExtraTypeCoder extraTypeCoder;
  ByteCoder byteCoder;
  ShortCoder shortCoder;
  io::MultiBitGroup shapePointGroup;
  io::MultiBitGroup nodeDeltaGroup;
  io::MultiBitGroup leafNodeGroup;
  io::MultiBitGroup linePointGroup;
  uint32_t maxNodeEdgeCount;
  uint32_t maxLinePointCount;
  uint32_t maxEdgePointCount;
  uint32_t reservedLimit;
  uint32_t leafBufferUnit;
  uint32_t registryLimitB;
  uint32_t indexTableCount;
  uint32_t* indexTable;  // indexTableCount entries, owned (memory manager)

 private:
  void FreeTables();
};

}  // namespace geometry
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GEOMETRY_HEADER_H_
