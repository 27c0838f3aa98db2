// File: the traffic message location data of a map (product type 7,
// "traffic"). It locates its four sections - "tmc" (98), "tmc.loi" (99),
// "tmc_data" (101) and the codebook "codebook/tmc.bitscb" (100), all
// required and looked up in that order - and reads the product's search
// timestamp, so the map registry can keep it beside its road map. Nothing
// in the engine decodes the sections' contents.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own.
#ifndef LIBQELD_MAP_TRAFFIC_FILE_H_
#define LIBQELD_MAP_TRAFFIC_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace map {
namespace traffic {
namespace tmc {

class File : public map::BaseMapFile {
 public:
  static constexpr int32_t kLocationsSection = 98;
  static constexpr int32_t kLocationIndexSection = 99;
  static constexpr int32_t kCodebookSection = 100;
  static constexpr int32_t kDataSection = 101;

  explicit File(const uint16_t& product_id);
  ~File() override;

  // The base open, then the "search_timestamp" property (0 when absent or
  // empty; kErrProductInvalid when it is not a whole decimal number).
  ErrorType Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) override;
  // The four sections; the first absent one ends the call with kErrNotFound
  // and the slots filled before it keep their offsets.
  ErrorType LoadSectionOffsets() override;

  uint32_t GetSearchTimestamp() const { return search_timestamp_; }

 private:
  uint32_t search_timestamp_ = 0;
};

}  // namespace tmc
}  // namespace traffic
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_TRAFFIC_FILE_H_
