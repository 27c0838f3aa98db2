// The search object on a road map: the engine deliverable (its C entry
// points, replies collected from the message function) registers the road
// map and answers a street search by prefix around a place, the reverse
// geocoding of that place, a geocoding of a street and the country list;
// each request is printed with the lines it got.
#ifndef TOOLS_KJ8HOST_SEARCH_DEMO_H_
#define TOOLS_KJ8HOST_SEARCH_DEMO_H_

#include <string>

namespace kj8host {

struct SearchDemo {
  std::string road_map;  // the road-map product
  std::string data_dir;  // the engine's data folder
  double lon;            // the place searched around and reverse geocoded
  double lat;
  std::string prefix;    // the street search's text
  std::string street;    // the geocoded street
  std::string country;   // and its country's name; empty: no geocoding
};

// True when every request ended with kErrNone (searches with "Done").
bool RunSearchDemo(const SearchDemo& demo);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_SEARCH_DEMO_H_
