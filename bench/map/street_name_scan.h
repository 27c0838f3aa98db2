// The plain peer of the street text search: every street name decoded once,
// folded and split into words, then scanned with the text search's rule
// (every query word is the beginning of a word of the name).
#ifndef BENCH_MAP_STREET_NAME_SCAN_H_
#define BENCH_MAP_STREET_NAME_SCAN_H_

#include <string>
#include <vector>

#include "tools/formats/search_content_builder.h"

namespace bench {

// The folded words of `text`, as the search compares them.
inline std::vector<std::string> FoldedWords(const std::string& text) {
  std::vector<std::string> words;
  for (const std::string& word : formats::SearchContentBuilder::Words(text)) {
    words.push_back(formats::SearchContentBuilder::Fold(word));
  }
  return words;
}

// Whether every word of `query` begins a word of `name` (both folded).
inline bool MatchesPrefixes(const std::vector<std::string>& name, const std::vector<std::string>& query) {
  for (const std::string& word : query) {
    bool found = false;
    for (const std::string& part : name) {
      if (part.compare(0, word.size(), word) == 0) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace bench

#endif  // BENCH_MAP_STREET_NAME_SCAN_H_
