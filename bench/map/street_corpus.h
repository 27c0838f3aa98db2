// The synthetic street names of the search benchmarks: 100,000 names of one
// to three words drawn Zipf-wise from 3,000 made-up words (some accented),
// spread over 40 towns of one country, and 200 prefix queries of one to
// three words (2 to 4 characters each) drawn from the 300 commonest words.
#ifndef BENCH_MAP_STREET_CORPUS_H_
#define BENCH_MAP_STREET_CORPUS_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tools/testkit/search_content_builder.h"

namespace bench {

struct StreetCorpus {
  static constexpr uint32_t kStreets = 100000;
  static constexpr uint32_t kQueries = 200;

  testkit::SearchContentBuilder content;
  std::vector<std::string> names;  // by street id - 1
  std::vector<std::string> queries;

  StreetCorpus() {
    std::mt19937 rng(11);
    const char* onsets[] = {"b", "c", "d", "f", "g", "l", "m", "n", "p", "r", "s", "t", "v", "br", "st", "tr"};
    const char* vowels[] = {"a", "e", "i", "o", "u", "é", "ü", "ö", "á", "ñe"};
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 3000; ++i) {
      std::string word;
      for (int s = 0, n = 2 + static_cast<int>(rng() % 3); s < n; ++s) {
        word += std::string(onsets[rng() % 16]) + vowels[rng() % 10];
      }
      vocabulary.push_back(word);
    }
    std::vector<double> weights;
    for (size_t i = 0; i < vocabulary.size(); ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
    std::discrete_distribution<size_t> zipf(weights.begin(), weights.end());
    const size_t country = content.Area(testkit::SearchContentBuilder::kRoot, "Land", false, 40);
    std::vector<size_t> towns;
    for (int i = 0; i < 40; ++i) towns.push_back(content.Area(country, "Stadt" + std::to_string(i)));
    for (uint32_t i = 0; i < kStreets; ++i) {
      std::string name;
      for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) name += (k ? " " : "") + vocabulary[zipf(rng)];
      content.Street(towns[rng() % towns.size()], name);
      names.push_back(name);
    }
    for (uint32_t q = 0; q < kQueries; ++q) {
      std::string query;
      for (uint32_t k = 0, n = 1 + q % 3; k < n; ++k) {
        const std::string& word = vocabulary[zipf(rng) % 300];
        // A prefix of 2 to 4 whole characters (accents take two bytes).
        size_t cut = 0;
        for (uint32_t chars = 0, wanted = 2 + rng() % 3; cut < word.size() && chars < wanted; ++chars) {
          cut += (static_cast<unsigned char>(word[cut]) & 0x80) != 0 ? 2 : 1;
        }
        query += (k ? " " : "") + word.substr(0, cut);
      }
      queries.push_back(query);
    }
  }
};

}  // namespace bench

#endif  // BENCH_MAP_STREET_CORPUS_H_
