// worldmap::NamesReader: the names of the world map's named points. Each
// name lies once in the product, in several language variants whose
// characters are Huffman-coded one by one; for a name id the reader gives
// the variant in the engine's current language, else in English, else the
// first one, or the language-neutral abbreviated variant.
//
// Entries of the world map product:
//   "complex/codebook/names.chcb"  codebook of name characters (8 bits);
//   "complex/codebook/names.lccb"  codebook of language code deltas (16 bits);
//   "complex/names"                header, then the name records;
//   "complex/namesarray"           entry i (entryBits wide, most significant
//                                  bit first, at bit i x entryBits): the bit
//                                  position of name i's record in
//                                  "complex/names"; all entryBits set: no
//                                  name.
// Header of "complex/names": two multi-byte values the reader keeps, the
// highest valid name id (multi-byte), entryBits (one byte, at most 32), the
// byte length of the longest variant (4 bytes little-endian) and the
// bit-group descriptor of the variant counts. Record: variant count - 1 (by
// that descriptor), then per variant a language code delta (added to a
// running 16-bit code that starts at 0 per record; 65535 marks the
// abbreviated variant) and the characters up to and including a 0.
//
// A variant longer than the stored longest length is refused with
// kErrOverflow; nothing is written past the name buffer.
//
// Threads: none; the streams and the name buffer are shared by all calls,
// so one thread at a time. The map file must outlive the reader.
#ifndef LIBQELD_MAP_WORLD_WORLDMAP_NAMES_READER_H_
#define LIBQELD_MAP_WORLD_WORLDMAP_NAMES_READER_H_

#include <cstdint>

#include "libqeld/compression/huffman_coder.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/data_cache_istream.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/abstract_name.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace epa {
class EpaReader;
}  // namespace epa

namespace map {
class WorldMapFile;

namespace world {
namespace worldmap {

class NamesReader : public libcommon::base::Base<> {
 public:
  // Language code of the abbreviated, language-neutral variant.
  static constexpr uint16_t kAbbreviationLanguage = 0xFFFF;
  static constexpr uint8_t kMaxEntryBits = 32;

  NamesReader() = default;
  ~NamesReader();
  NamesReader(const NamesReader&) = delete;
  NamesReader& operator=(const NamesReader&) = delete;

  // Opens the names entries of the open `map_file`. kErrArgument for a null
  // file; the lookup's code for a missing entry; kErrBadStream for an entry
  // width above 32 bits; kErrNoMemory for the streams or the name buffer.
  ErrorType Construct(WorldMapFile* map_file);

  // The variant of name `id` in the current language, else English, else
  // the first one: text, language and flags 0. kErrNotFound for an id above
  // the highest, without a record or with no variant.
  ErrorType GetPrimaryName(uint32_t id, AbstractName* out);
  // The first variant of language 65535 (flags 4), else GetPrimaryName.
  ErrorType GetAbreviationName(uint32_t id, AbstractName* out);

  uint32_t GetNameCount() const { return nameCount_; }
  uint32_t GetMaxNameLength() const { return maxNameLength_; }

 private:
  using CharacterCoder = compression::HuffmanCoder<uint8_t, io::StandardCoder>;
  using LanguageCoder = compression::HuffmanCoder<uint16_t, io::StandardCoder>;

  void Release();
  ErrorType OpenEntry(epa::EpaReader* directory, const char* name, io::DataCacheIStream** out);
  template <class Coder>
  ErrorType LoadCodebook(epa::EpaReader* directory, const char* name, Coder* coder);
  ErrorType ReadHeader();
  // Positions the names stream at the record of `id`; its variant count.
  ErrorType SeekRecord(uint32_t id, uint32_t* variants);
  // Decodes the next variant: its language (after the running code) and
  // its characters into the name buffer.
  ErrorType DecodeVariant(uint16_t* language);
  // The name buffer's characters as the text of `out`.
  ErrorType TakeText(uint16_t language, AbstractName* out);

  io::DataCacheIStream* namesStream_ = nullptr;
  io::BitIStreamAdapter* namesBits_ = nullptr;
  io::DataCacheIStream* arrayStream_ = nullptr;
  io::BitIStreamAdapter* arrayBits_ = nullptr;
  uint32_t namesValue1_ = 0;
  uint32_t namesValue2_ = 0;
  uint32_t nameCount_ = 0;
  uint32_t maxNameLength_ = 0;
  uint8_t entryBits_ = 0;
  uint32_t noNameMarker_ = 0xFFFFFFFF;
  io::MultiBitGroup variantGroups_;
  CharacterCoder* characterCoder_ = nullptr;
  LanguageCoder* languageCoder_ = nullptr;
  WorldMapFile* mapFile_ = nullptr;
  char* nameBuffer_ = nullptr;
  uint32_t nameLength_ = 0;
  bool bufferOwned_ = false;
  uint32_t bufferSize_ = 0;
};

}  // namespace worldmap
}  // namespace world
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_WORLDMAP_NAMES_READER_H_
