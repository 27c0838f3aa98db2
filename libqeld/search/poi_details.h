// PoiDetails: the details reply of one point of interest - the record the
// POI details reader fills (text lists, language texts, media), completed
// by the engine with the POI's formatted address and its category records
// (each category before its parents, every one once).
//
// Owner: the engine's GetPoiDetails, on the request thread's stack; the
// reply interface reads it during SendPoiDetails only.
#ifndef LIBQELD_SEARCH_POI_DETAILS_H_
#define LIBQELD_SEARCH_POI_DETAILS_H_

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/map/poi_details_reader.h"
#include "libqeld/resources/poi_resources_manager.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace search {

struct PoiDetails {
  ErrorType Construct() {
    ErrorType error_ck = record.Construct();
    if (error_ck == kErrNone) error_ck = categories.Construct();
    return error_ck;
  }

  map::PoiDetails record;
  libutils::VornString<> address;
  resources::PoiResourcesManager::ResultList categories;
};

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_POI_DETAILS_H_
