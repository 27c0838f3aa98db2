// Maneuvers of a road map: per node a taint flag, per edge two lists of
// neighbour paths, coded per leaf. Header holds the three codebooks of the
// map's "maneuvers/header" entry; File owns it.
//
// "maneuvers/header" layout (little-endian):
//   firstLeafId          uint32
//   maneuverCountCoder   codebook of (uint32 first, uint32 second) pairs
//   pathLengthCoder      codebook of uint32
//   taintCoder           codebook of bytes
// (each codebook: uint32 count <= 1024, count x (symbol, uint32 weight)).
// "maneuvers/loi": uint32 per leaf from firstLeafId, the leaf's byte offset
// in "maneuvers/data" (every leaf has one).
//
// A header read from a stream writes its codebooks back as read. Read-only
// once constructed; shared by every maneuvers iterator.
#ifndef LIBQELD_MAP_MANEUVERS_FILE_H_
#define LIBQELD_MAP_MANEUVERS_FILE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/compression/huffman_coder.h"
#include "libqeld/container/pair.h"
#include "libqeld/io/byte_buffer.h"
#include "libqeld/map/header_file.h"
#include "libqeld/io/map_coder.h"
#include "libqeld/io/serializable_interface.h"
#include "libqeld/io/standard_coder.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace maneuvers {

class Header : public io::SerializableInterface, public libcommon::base::Base<> {
 public:
  using CountPair = container::Pair<unsigned int, unsigned int>;
  using CountCoder = compression::HuffmanCoder<CountPair, io::MapCoder>;
  using PathLengthCoder = compression::HuffmanCoder<uint32_t, io::StandardCoder>;
  using TaintCoder = compression::HuffmanCoder<uint8_t, io::StandardCoder>;

  Header() = default;
  Header(const Header&) = delete;
  Header& operator=(const Header&) = delete;

  ErrorType Serialize(io::OStreamInterface* out) override;
  ErrorType Deserialize(io::IStreamInterface* in) override;

  uint32_t firstLeafId = 0;
  CountCoder maneuverCountCoder;
  PathLengthCoder pathLengthCoder;
  TaintCoder taintCoder;

 private:
  io::ByteBuffer keptCodebooks_[3];
};

class File : public HeaderFile<Header> {
 public:
  using HeaderFile<Header>::HeaderFile;
};

}  // namespace maneuvers
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_MANEUVERS_FILE_H_
