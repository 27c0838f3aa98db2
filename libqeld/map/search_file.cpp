/*
 * Fills the codebook members of SearchFile from numbered sections of the map file. Construct is
 * one chain in which each load runs only while error_ck is still kErrNone, so the log line at the
 * end reports the step that failed first. The coders are public members without a loaded flag, so
 * the returned code is the only sign that all of them are usable.
 */
#include "libqeld/map/search_file.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/section_codebook.h"

namespace libqeld {
namespace map {

ErrorType SearchFile::Construct(MapFile* map_file) {
  if (map_file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  ErrorType error_ck = LoadSectionCodebook(map_file, 29, &wordReferenceFlagCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 30, &wordReferenceCountCoder);
  // The symbol type is fixed by the member: sections 24 and 57 go to char coders, section 20 to a
  // 16-bit one and the rest to 32-bit ones. Most coders share a type, so the compiler won't notice
  // two swapped section numbers.
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 24, &wordCharCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 19, &streetNameFlagCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 20, &languageCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 23, &streetNameRecordCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 21, &streetNameTokenCountCoder);
  // Section 19 again, as for streetNameFlagCoder above; the two coders share no state.
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 19, &areaNameFlagCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 22, &areaNameTokenCountCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 36, &strandIndexCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 37, &strandNameIndexCountCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 38, &strandAreaIndexCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 42, &houseNumberCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 44, &rangeCountCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 43, &houseNumberNumberCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 45, &streetRangeIndexCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 46, &baseHouseNumberIndexCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 54, &postalStrandIndexCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 55, &postalCountStrandIndexCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 57, &postalCharCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 58, &postalAreaCountCoder);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(map_file, 56, &postalFlagCoder);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld
