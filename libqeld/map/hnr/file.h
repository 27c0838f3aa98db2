// Highway hierarchy (".erh") and shortcut (".hsc") entries of a road map, one
// pair per routing variant (Variant: 0 shortest, 1 fastest, 2 pedestrian;
// these are the map's slots and the entries' `profile` numbers, distinct from
// the route graph's profiles).
//
// Both entries start with FileBaseHeader (little-endian):
//   headerByteA u8, headerByteB u8, profile u32, firstLeafId u32,
//   baseReserved u32, leafIndexOffset u32
// ".erh" continues with reserved0, tablesOffset, reserved1, reserved2..6
// (u32 each; tablesOffset stored second). At tablesOffset (from the entry's
// start): recordGroups[0], levelCoder, edgeFlagsCoder (byte codebooks),
// recordGroups[1], [3], [2], [4], [5], then coarseWeightGroups[i] and
// fineWeightGroups[i] for i = 0..4 (groups: MB count <= 32, width bytes).
// ".hsc" continues with hopCodebookOffset, hopCountCodebookOffset (u32);
// hopCountCoder (uint32 symbols) and hopCoder (uint16 symbols) lie at those
// offsets, in either order. Both entries hold at leafIndexOffset one uint32
// per leaf from firstLeafId: the leaf's byte offset from the entry's start.
//
// Headers write back what they read; codebooks read from a stream are kept
// as read. Read-only once constructed; shared by every reader.
#ifndef LIBQELD_MAP_HNR_FILE_H_
#define LIBQELD_MAP_HNR_FILE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/compression/huffman_coder.h"
#include "libqeld/io/byte_buffer.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/io/serializable_interface.h"
#include "libqeld/io/standard_coder.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
class MapFile;

namespace hnr {

enum Variant : uint32_t {
  kVariantShortest = 0,
  kVariantFastest = 1,
  kVariantPedestrian = 2,
};
constexpr uint32_t kVariantCount = 3;

class FileBaseHeader : public io::SerializableInterface, public libcommon::base::Base<> {
 public:
  ErrorType Serialize(io::OStreamInterface* out) override;
  ErrorType Deserialize(io::IStreamInterface* in) override;

  uint8_t headerByteA = 0;
  uint8_t headerByteB = 0;
  uint32_t profile = 0;
  uint32_t firstLeafId = 0;
  uint32_t baseReserved = 0;
  uint32_t leafIndexOffset = 0;
};

class FileHeader : public FileBaseHeader {
 public:
  ErrorType Serialize(io::OStreamInterface* out) override;
  ErrorType Deserialize(io::IStreamInterface* in) override;

  uint32_t reserved0 = 0;
  uint32_t reserved1 = 0;
  uint32_t tablesOffset = 0;
  uint32_t reserved2 = 0;
  uint32_t reserved3 = 0;
  uint32_t reserved4 = 0;
  uint32_t reserved5 = 0;
  uint32_t reserved6 = 0;
};

class ShortcutFileHeader : public FileBaseHeader {
 public:
  ErrorType Serialize(io::OStreamInterface* out) override;
  ErrorType Deserialize(io::IStreamInterface* in) override;

  uint32_t hopCodebookOffset = 0;
  uint32_t hopCountCodebookOffset = 0;
};

class File : public libcommon::base::Base<> {
 public:
  using ByteCoder = compression::HuffmanCoder<uint8_t, io::StandardCoder>;
  static constexpr uint32_t kRecordGroupCount = 6;
  static constexpr uint32_t kWeightGroupCount = 5;

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads the entry whose start is the stream's position: the header, then
  // the groups and codebooks at tablesOffset. The first failure's code.
  ErrorType Construct(MapFile* map_file, io::IStreamInterface* in);

  MapFile* GetMapFile() const { return map_file_; }

  // A record's level and flag symbols taken together from its first
  // kPairBits bits: for each value of them whose two codes both end within
  // them, the two symbols and the bits they take (0 where they do not: the
  // symbols are then read one by one). Made by Construct from the two
  // codebooks (3 bytes an entry).
  struct LevelAndFlags {
    uint8_t level;
    uint8_t flags;
    uint8_t bits;
  };
  static constexpr uint32_t kPairBits = 10;
  const LevelAndFlags* GetLevelAndFlagsTable() const { return levelAndFlags_; }

  FileHeader header;
  ByteCoder levelCoder;
  ByteCoder edgeFlagsCoder;
  io::MultiBitGroup recordGroups[kRecordGroupCount];
  io::MultiBitGroup coarseWeightGroups[kWeightGroupCount];
  io::MultiBitGroup fineWeightGroups[kWeightGroupCount];

 private:
  void MakeLevelAndFlagsTable();

  MapFile* map_file_ = nullptr;
  LevelAndFlags levelAndFlags_[1u << kPairBits] = {};
};

class ShortcutFile : public libcommon::base::Base<> {
 public:
  using HopCoder = compression::HuffmanCoder<uint16_t, io::StandardCoder>;
  using HopCountCoder = compression::HuffmanCoder<uint32_t, io::StandardCoder>;

  ShortcutFile() = default;
  ShortcutFile(const ShortcutFile&) = delete;
  ShortcutFile& operator=(const ShortcutFile&) = delete;

  // Reads the entry whose start is the stream's position: the header, then
  // the two codebooks at their offsets.
  ErrorType Construct(MapFile* map_file, io::IStreamInterface* in);

  MapFile* GetMapFile() const { return map_file_; }

  ShortcutFileHeader header;
  HopCoder hopCoder;
  HopCountCoder hopCountCoder;

 private:
  MapFile* map_file_ = nullptr;
};

}  // namespace hnr
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_HNR_FILE_H_
