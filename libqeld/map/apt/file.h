// File: an address-point product (product type 8, "product_type"
// "address_point"). Its dependency name is the archive name of the road map
// it belongs to. The product has two independent parts, either of which may
// be missing:
//   standard - address points by road-map leaf, edge and street name id:
//              "aptstandard" (106), "aptstandard.loi" (107),
//              "streetidarray" (108) and the codebooks "codebook/apt.mecb"
//              ... "codebook/apt.ascb" (109 to 114), read by apt::Iterator;
//   generic  - address points with their own address entries, names and
//              dictionary: "aptgenericpoints" (115) ... "codebook/
//              aptgeneric.lccb" (124), read by AptGenericPointReader,
//              AptGenericNamesReader and AptGenericDictionaryReader.
// A part is present when its first entry is; once it is, every other entry
// of that part is required (a missing one fails the open with the lookup's
// code). It also reads the product's search timestamp, which ties it to one
// edition of its road map.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own; the flags and the timestamp are fixed once
// Open has returned.
#ifndef LIBQELD_MAP_APT_FILE_H_
#define LIBQELD_MAP_APT_FILE_H_

#include <cstddef>
#include <cstdint>

#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace map {
namespace apt {

class File : public map::BaseMapFile {
 public:
  static constexpr SectionRange kStandardSections = {106, 114};
  static constexpr SectionRange kGenericSections = {115, 124};
  // Sections of the standard part.
  static constexpr int32_t kStandardSection = 106;
  static constexpr int32_t kStandardLoiSection = 107;
  static constexpr int32_t kStreetIdArraySection = 108;
  static constexpr int32_t kMaskCodebook = 109;
  static constexpr int32_t kSharedIndexCodebook = 110;
  static constexpr int32_t kCountCodebook = 111;
  static constexpr int32_t kFlagsCodebook = 112;
  static constexpr int32_t kTypeCodebook = 113;
  static constexpr int32_t kTextCodebook = 114;
  // Sections of the generic part.
  static constexpr int32_t kGenericPointsSection = 115;
  static constexpr int32_t kGenericFeaturesSection = 116;
  static constexpr int32_t kGenericNamesSection = 117;
  static constexpr int32_t kGenericDictionarySection = 118;
  static constexpr int32_t kGenericDictionaryArraySection = 119;
  static constexpr int32_t kGenericDictionaryCodebook = 120;
  static constexpr int32_t kGenericFlagsCodebook = 121;
  static constexpr int32_t kGenericTypeCodebook = 122;
  static constexpr int32_t kGenericTextCodebook = 123;
  static constexpr int32_t kGenericLanguageCodebook = 124;

  explicit File(const uint16_t& product_id);
  ~File() override;

  // The base open, then the "search_timestamp" property (0 when absent;
  // kErrProductInvalid when it is not a whole decimal number).
  ErrorType Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) override;
  // Locates the sections of each part that is present and sets its flag.
  ErrorType LoadSectionOffsets() override;

  bool HasStandardPart() const { return standard_; }
  bool HasGenericPart() const { return generic_; }
  // Kept for the callers that knew the product by one layout.
  bool IsStandardLayout() const { return standard_; }
  uint32_t GetSearchTimestamp() const { return search_timestamp_; }

 private:
  // LoadSection of `ids` in order; *present false (kErrNone) when the
  // first is absent, the first failure after it otherwise.
  ErrorType LoadPart(epa::EpaReader* reader, const int32_t* ids, size_t count, bool* present);

  uint32_t search_timestamp_ = 0;
  bool standard_ = false;
  bool generic_ = false;
};

}  // namespace apt
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_APT_FILE_H_
