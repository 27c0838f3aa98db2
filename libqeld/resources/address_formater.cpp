#include "libqeld/resources/address_formater.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace resources {

ErrorType AddressFormater::Construct(map::MapFile* map_file) {
  if (map_file == nullptr) {
    ErrorType error_ck = kErrNoMemory;
    QELD_RETURN_ERROR(error_ck);
  }
  map_file_ = map_file;
  return kErrNone;
}

ErrorType AddressFormater::GetFormattedAreaAddress(map::search::SearchResult* /*result*/,
                                                   uint16_t /*country_code*/, char** text) {
  if (text != nullptr) *text = nullptr;
  ErrorType error_ck = kErrNotSupported;
  QELD_RETURN_ERROR(error_ck);
}

ErrorType AddressFormater::GetFormattedAddress(map::search::SearchResult* /*result*/,
                                               uint16_t /*country_code*/, bool /*has_state*/,
                                               char** text) {
  if (text != nullptr) *text = nullptr;
  ErrorType error_ck = kErrNotSupported;
  QELD_RETURN_ERROR(error_ck);
}

}  // namespace resources
}  // namespace libqeld
