// Routing weights of a road map: one value pair per road edge, coded per
// leaf. Header holds two byte codebooks that index two tables of 32-bit
// values (base values and factors in hundredths); File owns the header of
// the map's "weights/header" entry.
//
// "weights/header" layout (little-endian):
//   firstLeafId        uint32
//   baseValueCoder     codebook (uint32 count <= 1024, count x (u8, uint32))
//   factorCoder        codebook, as above
//   baseValueCount     uint32
//   factorCount        uint32
//   baseValues         baseValueCount x uint32
//   factors            factorCount x uint32
// "weights/loi": uint32 per leaf from firstLeafId: the leaf's byte offset in
// "weights/data", 0xFFFFFFFF for none. "weights/data": per edge a
// baseValueCoder symbol then a factorCoder symbol, bit-packed.
//
// Table counts are checked against the bytes left in the entry before the
// tables are allocated (kErrInvalidSize). A header read from a stream writes
// its codebooks back as read.
//
// Read-only once constructed; shared by every weights iterator.
#ifndef LIBQELD_MAP_WEIGHTS_FILE_H_
#define LIBQELD_MAP_WEIGHTS_FILE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/compression/huffman_coder.h"
#include "libqeld/io/byte_buffer.h"
#include "libqeld/map/header_file.h"
#include "libqeld/io/serializable_interface.h"
#include "libqeld/io/standard_coder.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace weights {

class Header : public io::SerializableInterface, public libcommon::base::Base<> {
 public:
  using Coder = compression::HuffmanCoder<uint8_t, io::StandardCoder>;

  Header() = default;
  ~Header() override { FreeTables(); }
  Header(const Header&) = delete;
  Header& operator=(const Header&) = delete;

  ErrorType Serialize(io::OStreamInterface* out) override;
  ErrorType Deserialize(io::IStreamInterface* in) override;
  // Both tables, zero-filled, with their counts (the writer's way of
  // filling a header). kErrNoMemory.
  ErrorType AllocateTables(uint32_t base_value_count, uint32_t factor_count);

  uint32_t firstLeafId = 0;
  Coder baseValueCoder;
  Coder factorCoder;
  uint32_t baseValueCount = 0;
  uint32_t factorCount = 0;
  uint32_t* baseValues = nullptr;
  uint32_t* factors = nullptr;

 private:
  void FreeTables();
  io::ByteBuffer keptCodebooks_[2];
};

class File : public HeaderFile<Header> {
 public:
  using HeaderFile<Header>::HeaderFile;
};

}  // namespace weights
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WEIGHTS_FILE_H_
