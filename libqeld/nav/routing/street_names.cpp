/*
 * Turns a list of street name ids into one text to show: the ids are narrowed to the primary ones,
 * the names of those are read, and the first name is copied out.
 */
#include "libqeld/nav/routing/street_names.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/search_arrays.h"

namespace libqeld {
namespace nav {
namespace routing {

ErrorType ReadPrimaryStreetName(map::MapFile* map_file, const container::List<uint32_t>& ids,
                                libutils::VornString<>* out) {
  // `names` is constructed over `arrays`, so `arrays` is declared first: locals are destroyed in
  // reverse order, which keeps it alive until `names` is gone.
  map::SearchArrayFiles arrays;
  map::NamesReader names;
  map::StreetNameReader::IdList primary;
  map::StreetNameReader::NameList list;
  ErrorType error_ck = arrays.Construct(map_file);
  if (error_ck == kErrNone) error_ck = names.Construct(map_file, &arrays);
  if (error_ck == kErrNone) error_ck = primary.Construct();
  if (error_ck == kErrNone) error_ck = list.Construct();
  if (error_ck == kErrNone) error_ck = names.streetNames.GetPrimaryStreetNameIds(ids, &primary);
  if (error_ck == kErrNone) error_ck = names.streetNames.GetStreetNames(primary, &list);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (list.IsEmpty()) {
    out->Clear();
  } else {
    *out = list.First()->element.text;
  }
  return kErrNone;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld
