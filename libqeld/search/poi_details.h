// PoiDetails: what the engine hands the reply of a POI details lookup - the
// record the POI details reader filled (six text lists, the language entry
// chosen for the request, the media entries and the one media file name),
// the POI's category records and its formatted address. Everything is
// borrowed from the engine for the length of the reply call.
#ifndef LIBQELD_SEARCH_POI_DETAILS_H_
#define LIBQELD_SEARCH_POI_DETAILS_H_

#include "libqeld/container/list.h"
#include "libqeld/map/poi_details_reader.h"
#include "libqeld/resources/poi_resources_manager.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace search {

struct PoiDetails {
  const map::PoiDetails* record = nullptr;
  const container::List<resources::PoiCategoryResourceResult>* categories = nullptr;
  libutils::VornString<> formattedAddress;
};

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_POI_DETAILS_H_
