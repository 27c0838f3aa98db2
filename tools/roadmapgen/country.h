// The dataset's country code (`--country`) checked against ISO 3166-1 as
// the iso-codes package lists it. A road-map product names its dataset by
// the country's upper-case alpha-3 code ("AND"); the alpha-2 code ("AD")
// and either code in lower case are taken as that alpha-3 code; anything
// else (an unassigned code such as "XXX") is refused.
//
// Plain functions, one thread at a time.
#ifndef TOOLS_ROADMAPGEN_COUNTRY_H_
#define TOOLS_ROADMAPGEN_COUNTRY_H_

#include <string>

namespace roadmapgen {

// The iso-codes package's ISO 3166-1 table.
constexpr const char* kIso3166Table = "/usr/share/iso-codes/json/iso_3166-1.json";

struct Country {
  std::string alpha2;  // "AD"
  std::string alpha3;  // "AND"
  std::string name;    // "Andorra"
};

// Looks `code` up in `table`; false with `*message` when the table cannot
// be read or the code names no country.
bool FindCountry(const std::string& code, const std::string& table, Country* out, std::string* message);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_COUNTRY_H_
