/*
 * Loads ten Huffman codebooks from a map file into the coders that the POI readers share, one
 * section per coder, stopping at the first failure.
 */
#include "libqeld/map/poi_search_file.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/base_map_file.h"
#include "libqeld/map/section_codebook.h"

namespace libqeld {
namespace map {

// Loading runs as one chain, so after an error the remaining coders are unfilled and the object
// should not be used for decoding.
ErrorType PoiSearchFile::Construct(BaseMapFile* file) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // Coders of the same type, such as those for 87 and 88, could be swapped here without a compile
  // error, and text would then decode with the wrong tree.
  ErrorType error_ck = LoadSectionCodebook(file, 80, &dictionaryCharCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(file, 81, &namesFlagCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(file, 82, &namesLanguageCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(file, 83, &infoFlagCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(file, 84, &infoAreaFlagCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(file, 85, &addressDictionaryCharCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(file, 86, &detailsFlagCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(file, 87, &detailsTextCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(file, 88, &detailsUrlCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(file, 89, &detailsPhoneCoder);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld
