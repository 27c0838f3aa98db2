// PoiSearchFile: the ten Huffman coders of a point-of-interest product's
// search sections, each loaded from its own codebook entry (ids 80 to 89)
// for tree decoding. The readers of names, info records, details and both
// dictionaries decode through them.
//
// Life: built empty, filled once by Construct while its file opens, then
// only read; the coders keep the decoded trees, no streams. Reading from
// several threads after Construct is safe.
#ifndef LIBQELD_MAP_POI_SEARCH_FILE_H_
#define LIBQELD_MAP_POI_SEARCH_FILE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/compression/huffman_coder.h"
#include "libqeld/io/standard_coder.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
class BaseMapFile;

class PoiSearchFile : public libcommon::base::Base<> {
 public:
  using CharCoder = compression::HuffmanCoder<char, io::StandardCoder>;
  using ShortCoder = compression::HuffmanCoder<uint16_t, io::StandardCoder>;
  using WordCoder = compression::HuffmanCoder<uint32_t, io::StandardCoder>;

  PoiSearchFile() = default;
  PoiSearchFile(const PoiSearchFile&) = delete;
  PoiSearchFile& operator=(const PoiSearchFile&) = delete;

  // Loads the codebooks in section order 80 to 89. kErrArgument for a null
  // file; else the first failing section's code (coders loaded before it
  // stay loaded).
  ErrorType Construct(BaseMapFile* file);

  CharCoder dictionaryCharCoder;         // "poi_dicionary.chcb" (80)
  CharCoder addressDictionaryCharCoder;  // "poi_address_dicionary.chcb" (85)
  WordCoder namesFlagCoder;              // "poi_names.fgcb" (81)
  ShortCoder infoFlagCoder;              // "poi_info.fgcb" (83)
  ShortCoder infoAreaFlagCoder;          // "poi_info.afcb" (84)
  ShortCoder namesLanguageCoder;         // "poi_names.lccb" (82)
  WordCoder detailsFlagCoder;            // "poi_compressed_flags.fgcb" (86)
  CharCoder detailsTextCoder;            // "poi_compressed.tcb" (87)
  CharCoder detailsUrlCoder;             // "poi_compressed.uecb" (88)
  CharCoder detailsPhoneCoder;           // "poi_compressed.pfcb" (89)
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POI_SEARCH_FILE_H_
