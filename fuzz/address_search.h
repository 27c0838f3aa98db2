// Shared by address_search_fuzz and its seed writer: the entries of the
// test kit's town (town_scenario.h) an input may replace, and the input's
// layout: byte 0 picks the entry, byte 1 is the length n of the search text
// that follows, the rest replaces the entry.
#ifndef FUZZ_ADDRESS_SEARCH_H_
#define FUZZ_ADDRESS_SEARCH_H_

#include <string>
#include <vector>

#include "fuzz/search_content.h"

namespace fuzz {

inline const std::vector<std::string>& AddressSearchEntries() {
  static const std::vector<std::string> entries = [] {
    std::vector<std::string> all = SearchEntries();
    all.push_back("search/strandsedge");
    all.push_back("search/strandsedge.loi");
    all.push_back("search/strandsdata.loi");
    all.push_back("search/streetnames");
    return all;
  }();
  return entries;
}

}  // namespace fuzz

#endif  // FUZZ_ADDRESS_SEARCH_H_
