// The synthetic street names of the search benchmarks: 100,000 names of one
// to three words drawn Zipf-wise from 3,000 made-up words (some accented),
// spread over 40 towns of one country, and two sets of 200 prefix queries of
// one to three words: `queries`, 2 to 4 characters of words drawn from the
// 300 commonest (broad: each finds about 2 % of the streets), and
// `name_queries`, 3 to 5 characters of the first words of a street drawn
// uniformly (what someone typing the start of a street's name asks).
#ifndef BENCH_MAP_STREET_CORPUS_H_
#define BENCH_MAP_STREET_CORPUS_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tools/formats/search_content_builder.h"

namespace bench {

struct StreetCorpus {
  static constexpr uint32_t kStreets = 100000;
  static constexpr uint32_t kQueries = 200;

  formats::SearchContentBuilder content;
  std::vector<std::string> names;  // by street id - 1
  std::vector<std::string> queries;
  std::vector<std::string> name_queries;

  // The first `chars` whole characters of `word` (accents take two bytes).
  static std::string Prefix(const std::string& word, uint32_t chars) {
    size_t cut = 0;
    for (uint32_t n = 0; cut < word.size() && n < chars; ++n) {
      cut += (static_cast<unsigned char>(word[cut]) & 0x80) != 0 ? 2 : 1;
    }
    return word.substr(0, cut);
  }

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
    const size_t country = content.Area(formats::SearchContentBuilder::kRoot, "Land", false, 40);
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
        query += (k ? " " : "") + Prefix(word, 2 + rng() % 3);
      }
      queries.push_back(query);
    }
    std::mt19937 draw(23);
    for (uint32_t q = 0; q < kQueries; ++q) {
      const std::string& name = names[draw() % kStreets];
      std::string query;
      size_t start = 0;
      for (uint32_t k = 0, n = 1 + q % 3; k < n && start < name.size(); ++k) {
        size_t end = name.find(' ', start);
        if (end == std::string::npos) end = name.size();
        query += (k ? " " : "") + Prefix(name.substr(start, end - start), 3 + draw() % 3);
        start = end + 1;
      }
      name_queries.push_back(query);
    }
  }
};

}  // namespace bench

#endif  // BENCH_MAP_STREET_CORPUS_H_
