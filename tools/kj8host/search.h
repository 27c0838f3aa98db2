// `kj8host --search PRODUCT TEXT`: opens a road-map product, runs the
// search engine's full search for TEXT as the application does (its blocks
// analysed for the places they name, a street searched inside its town or
// postal code) over countries, states, areas, settlements, streets and
// postal codes, and prints the data's attribution, then one line per hit,
// best first (the best 50; the count line says how many there were):
//
//   KIND | name | area, parent area, ..., country | lon lat | x y
//
// KIND is the result type's identifier letter (C country, S state, A area,
// L settlement, R street, Z postal code); the position in WGS-84 degrees
// and in map units. Starts and stops the engine's base itself; the search
// runs on the search engine's thread.
#ifndef TOOLS_KJ8HOST_SEARCH_H_
#define TOOLS_KJ8HOST_SEARCH_H_

#include <string>

namespace kj8host {

// 0 when the product opened and the search ran (also with no hit); else
// 1 after the error line of the step that failed.
int SearchProduct(const std::string& path, const std::string& text);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_SEARCH_H_
