// SearchFile: the Huffman codebooks of a road map's search sections, loaded
// once when the map opens and shared by every search reader of the map
// (readers hold references to its coders and never load codebooks
// themselves). Each "search/codebook/..." entry holds one codebook; the
// names codebook is loaded twice, into independent coders for street names
// and for area and settlement names.
//
// Construct loads the rows in a fixed order; the first failure (kErrNotFound
// for a missing entry, kErrOverflow for more than 1024 symbols, a stream
// code) stops it, leaving the earlier rows loaded and the later ones empty.
//
// Read-only once constructed.
#ifndef LIBQELD_MAP_SEARCH_FILE_H_
#define LIBQELD_MAP_SEARCH_FILE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/compression/huffman_coder.h"
#include "libqeld/io/standard_coder.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
class MapFile;

class SearchFile : public libcommon::base::Base<> {
 public:
  using WordCoder = compression::HuffmanCoder<uint32_t, io::StandardCoder>;
  using CharCoder = compression::HuffmanCoder<char, io::StandardCoder>;
  using LanguageCoder = compression::HuffmanCoder<uint16_t, io::StandardCoder>;

  SearchFile() = default;
  SearchFile(const SearchFile&) = delete;
  SearchFile& operator=(const SearchFile&) = delete;

  // kErrArgument for a null map file; else the first row's failure.
  ErrorType Construct(MapFile* map_file);

  WordCoder wordReferenceFlagCoder;      // "worddicionary.fgcb"
  WordCoder wordReferenceCountCoder;     // "worddicionary.idccb"
  CharCoder wordCharCoder;               // "worddicionary.chcb"
  WordCoder streetNameFlagCoder;         // "names.fgcb"
  LanguageCoder languageCoder;           // "names.lccb", street and area names
  WordCoder streetNameRecordCoder;       // "names.rtcb"
  WordCoder streetNameTokenCountCoder;   // "streetnames.tccb"
  WordCoder areaNameFlagCoder;           // "names.fgcb", second copy
  WordCoder areaNameTokenCountCoder;     // "areasettlementnames.tccb"
  WordCoder strandIndexCoder;            // "strands.sicb"
  WordCoder strandNameIndexCountCoder;   // "strands.sniccb"
  WordCoder strandAreaIndexCoder;        // "strands.saicb"
  WordCoder houseNumberCoder;            // "geocoding.hcb"
  WordCoder rangeCountCoder;             // "geocoding.rccb"
  WordCoder houseNumberNumberCoder;      // "geocoding.hncb"
  WordCoder streetRangeIndexCoder;       // "geocoding.sricb"
  WordCoder baseHouseNumberIndexCoder;   // "geocoding.bhnicb"
  WordCoder postalStrandIndexCoder;      // "postalcode.sicb"
  WordCoder postalCountStrandIndexCoder; // "postalcode.csicb"
  CharCoder postalCharCoder;             // "postalcode_dictionayy.chcb"
  WordCoder postalAreaCountCoder;        // "postalcode_dictionayy.accb"
  WordCoder postalFlagCoder;             // "postalcode_dictionayy.fgcb"
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_SEARCH_FILE_H_
