// The POI base searcher with its records read whole from a window of the
// look-ahead (a decoded leaf's records straight into the fields the search
// tests, flag and name symbols read in pairs, the info reader's carried area
// list and categories brought up to date where the scan ends or a record
// needs the field-by-field read), the leaves' POIs passed in runs, and its
// leaves scanned from what earlier searches kept, against the same searcher
// decoding every leaf it reaches field by field (the plain way), on
// generated POI products with names (word ids that take one, two and three
// groups), categories, area lists, display classes, own areas, address parts
// and related POIs, records too large for a window, and damaged copies
// (bytes flipped and sections cut in the info records and in the leaves'
// data). Every search, filter, stop and receiver refusal must give the same
// hits in the same order, the same codes and the same error lines, the first
// time and again from kept leaves, by the same searcher and by another one of
// the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libqeld/map/poi_base_searcher.h"
#include "libqeld/map/poi_info_reader.h"
#include "libqeld/map/poi_search_arrays.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/search/poi_fixture.h"

namespace libqeld {
namespace map {
namespace {

constexpr uint32_t kTextLeaves = 6;
const char* const kNameWords[] = {"bar", "bz", "ca", "cafe", "del", "pi", "placa", "plaza"};
constexpr uint32_t kNameWordCount = sizeof(kNameWords) / sizeof(kNameWords[0]);
// Words after those ("zz000" on), so that word ids take every group of
// their layout.
constexpr uint32_t kFillerWords = 600;
const uint32_t kAreaIds[] = {10, 11, 20, 21, 30};

uint32_t Pick(std::mt19937* random, size_t count) { return static_cast<uint32_t>((*random)() % count); }

// Writes every hit into the transcript; stops the search or refuses a hit
// after a given number of hits when asked.
class Transcript : public search::AbstractSearchInterface {
 public:
  explicit Transcript(std::ostringstream* out) : out_(out) {}
  ErrorType ProcessResult(const search::BaseSearchResult* result) override {
    const auto* hit = static_cast<const search::PoiBaseSearchResult*>(result);
    *out_ << " [" << hit->id << ' ' << hit->type << ' ' << hit->areaId << ' ' << hit->leafId << ' '
          << hit->languageCode << ' ' << std::hex << (hit->poiId & 0xFFFFFFFFFFFFu) << std::dec << ' ' << int{hit->displayClass} << ']';
    ++hits_;
    if (hits_ == stop_after && searcher != nullptr) searcher->Stop();
    if (hits_ == refuse_after) return kErrBadStream;
    return kErrNone;
  }
  PoiBaseSearcher* searcher = nullptr;
  uint32_t stop_after = 0;
  uint32_t refuse_after = 0;

 private:
  std::ostringstream* out_;
  uint32_t hits_ = 0;
};

class PoiTextSearchDifferentialTest : public testing::PoiFixture {
 protected:
  void TearDown() override {
    PoiInfoReader::SetPlainDecoding(false);
    pois::Iterator::SetPlainDecoding(false);
    PoiBaseSearcher::SetPlainDecoding(false);
    testing::PoiFixture::TearDown();
  }

  // A random product's model and points.
  void Generate(uint32_t seed) {
    std::mt19937 random(seed);
    model_ = formats::PoiSearchModel();
    points_.clear();
    for (const char* word : kNameWords) model_.name_words.push_back(word);
    for (uint32_t i = 0; i < kFillerWords; ++i) {
      const std::string digits = std::to_string(1000 + i).substr(1);
      model_.name_words.push_back("zz" + digits);
    }
    model_.address_words = {"avinguda", "carrer"};
    model_.has_vicinity = true;
    model_.first_area = 10;
    std::map<uint32_t, std::set<uint32_t>> word_leaves;
    for (uint32_t leaf = 1; leaf <= kTextLeaves; ++leaf) {
      formats::PoiInfoLeafModel& info = model_.info[leaf];
      const uint32_t lists = 1 + Pick(&random, 3);
      for (uint32_t l = 0; l < lists; ++l) {
        std::set<uint32_t> ids;
        for (uint32_t n = 1 + Pick(&random, 2); n > 0; --n) ids.insert(kAreaIds[Pick(&random, 5)]);
        info.area_lists.emplace_back(ids.begin(), ids.end());
      }
      info.has_table[0] = true;
      info.tables[0] = {10, 20, 30};
      const uint32_t count = leaf == 4 ? 0 : 1 + Pick(&random, 40);
      for (uint32_t i = 0; i < count; ++i) {
        points_[leaf].push_back({1, 0, 100 + static_cast<int32_t>(Pick(&random, 900)), 100 + static_cast<int32_t>(i)});
        formats::PoiInfoModel record;
        if (Pick(&random, 10) != 0) {
          record.flags |= 0x1;
          // Now and then more names or words than a window takes.
          const uint32_t names = Pick(&random, 25) == 0 ? 10 : 1 + Pick(&random, 3);
          for (uint32_t n = 0; n < names; ++n) {
            formats::PoiNameModel name;
            name.flags = Pick(&random, 4);
            name.language = static_cast<uint16_t>(Pick(&random, 6));
            const uint32_t words = Pick(&random, 30) == 0 ? 40 : 1 + Pick(&random, 4);
            for (uint32_t w = 0; w < words; ++w) {
              name.words.push_back(Pick(&random, 5) == 0 ? kNameWordCount + Pick(&random, kFillerWords)
                                                         : Pick(&random, kNameWordCount));
              word_leaves[name.words.back()].insert(leaf);
            }
            record.names.push_back(name);
          }
        }
        if (lists > 1 && Pick(&random, 2) == 0) {
          record.flags |= 0x2;
          record.area_list = Pick(&random, lists);
        }
        if (Pick(&random, 2) == 0) {
          record.flags |= 0x4;
          std::set<uint32_t> categories;
          for (uint32_t n = 1 + Pick(&random, 3); n > 0; --n) categories.insert(1 + Pick(&random, 8));
          record.categories.assign(categories.begin(), categories.end());
        }
        if (Pick(&random, 2) == 0) {
          record.flags |= 0x20;
          record.display_class = static_cast<uint8_t>(Pick(&random, 15));
        }
        switch (Pick(&random, 6)) {
          case 1:
            record.address_flags = 0x1;
            break;
          case 2:
            record.address_flags = 0x2;
            record.area_index = Pick(&random, 3);
            record.area_offset = Pick(&random, 3);
            break;
          case 3:
            record.address_flags = 0x20;
            record.city_names = {{1, {Pick(&random, 2)}}};
            break;
          default:
            break;
        }
        if (Pick(&random, 12) == 0) {
          record.flags |= 0x8;
          record.related[0] = {{false, 0, Pick(&random, 4)}};
        }
        if (Pick(&random, 15) == 0) {
          record.flags |= 0x80;
          record.linked = {true, 1, Pick(&random, 4)};
        }
        info.records.push_back(record);
      }
    }
    for (const auto& word : word_leaves) {
      model_.word_leaves[word.first].assign(word.second.begin(), word.second.end());
    }
    for (uint32_t area : kAreaIds) {
      model_.vicinity[area] = {{1 + Pick(&random, 3), Pick(&random, 2)}};
    }
  }

  // The searches of one way, as text: hits, codes and error lines.
  std::string Run(pois::File* file, bool plain) {
    PoiInfoReader::SetPlainDecoding(plain);
    pois::Iterator::SetPlainDecoding(plain);
    PoiBaseSearcher::SetPlainDecoding(plain);
    std::ostringstream out;
    platform::android::LogCapture capture;
    PoiSearchArrayLoiFiles arrays;
    // A searcher a round: the second meets the leaves the first one's
    // searches had the file keep.
    PoiBaseSearcher searchers[2];
    ErrorType error_ck = arrays.Construct(file);
    for (PoiBaseSearcher& each : searchers) {
      if (error_ck == kErrNone) error_ck = each.Construct(file, &arrays);
    }
    out << "construct " << error_ck << '\n';
    if (error_ck != kErrNone) return out.str() + capture.Texts();
    PoiBaseSearcher* searcher = &searchers[0];
    auto text = [&](const char* words, uint32_t stop_after, uint32_t refuse_after) {
      search::WordRangeList ranges;
      EXPECT_EQ(kErrNone, ranges.Construct());
      Transcript hits(&out);
      hits.searcher = searcher;
      hits.stop_after = stop_after;
      hits.refuse_after = refuse_after;
      out << '"' << words << '"';
      const ErrorType code = searcher->GetPoisForTextInName(PoiBaseSearcher::String(words), &ranges, &hits);
      out << " -> " << code << '\n';
    };
    // Twice: the second round, and the searches of each round that reach
    // the same leaves again, meet the leaves kept before.
    for (int round = 0; round < 2; ++round) {
      searcher = &searchers[round];
      out << "round " << round << '\n';
      const char* const texts[] = {"ca",  "cafe", "pi",        "cafe pi", "b",     "bar ca",
                                   "zzz", "p",    "del placa", "PLA BZ",  "zz59", "ca zz5"};
      for (const char* words : texts) {
        searcher->ClearSearchedLeaves();
        text(words, 0, 0);
      }
      searcher->SetWholeWordMatch(true);
      for (const char* words : {"pi", "ca", "cafe del"}) {
        searcher->ClearSearchedLeaves();
        text(words, 0, 0);
      }
      searcher->SetWholeWordMatch(false);
      // Stopped, then continued; refused.
      searcher->ClearSearchedLeaves();
      text("p", 3, 0);
      text("p", 0, 0);
      searcher->ClearSearchedLeaves();
      text("ca", 0, 2);
      // Stopped and refused at each of the first hits, wherever among a
      // leaf's records read together that falls.
      for (uint32_t after = 1; after <= 16; ++after) {
        searcher->ClearSearchedLeaves();
        text("c", after, 0);
        searcher->ClearSearchedLeaves();
        text("c", 0, after);
      }
      // Area filters (with the vicinity pass) and categories.
      PoiBaseSearcher::IdList categories;
      EXPECT_EQ(kErrNone, categories.Construct());
      EXPECT_EQ(kErrNone, categories.PushBack(2));
      EXPECT_EQ(kErrNone, categories.PushBack(5));
      for (uint32_t low : {10u, 20u}) {
        out << "area " << searcher->SetAreaFilter(low, low + 1) << '\n';
        text("ca", 0, 0);
        searcher->ClearSearchedLeaves();
        EXPECT_EQ(kErrNone, searcher->SetCategories(categories));
        text("p", 0, 0);
        searcher->ClearCategoriesFilter();
      }
      searcher->ClearAreaFilter();
      EXPECT_EQ(kErrNone, searcher->SetCategories(categories));
      searcher->ClearSearchedLeaves();
      text("b", 0, 0);
      PoiBaseSearcher::IdList leaves;
      EXPECT_EQ(kErrNone, leaves.Construct());
      for (uint32_t leaf = 1; leaf <= kTextLeaves; ++leaf) EXPECT_EQ(kErrNone, leaves.PushBack(leaf));
      searcher->ClearSearchedLeaves();
      Transcript hits(&out);
      out << "categories -> " << searcher->GetPoisForCategoties(leaves, &hits) << '\n';
      searcher->ClearCategoriesFilter();
      for (uint32_t leaf = 1; leaf <= kTextLeaves; ++leaf) {
        PoiBaseSearcher::IdSet ids;
        EXPECT_EQ(kErrNone, ids.Construct());
        out << "areas of " << leaf << " -> " << searcher->GetAllAreaIds(leaf, &ids) << ' ' << ids.Count() << '\n';
      }
    }
    return out.str() + capture.Texts();
  }

  // Both ways on the product, which `damage` may change before it is written.
  void Compare(uint16_t map_id, const std::function<void(formats::PoiProductBuilder*)>& damage) {
    // A product each, since a file remembers a failing read of its source.
    pois::File* first = OpenPois(model_, points_, map_id, -512, -512, damage);
    pois::File* second = OpenPois(model_, points_, static_cast<uint16_t>(map_id + 1), -512, -512, damage);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    const std::string plain = Run(first, true);
    const std::string fast = Run(second, false);
    // The first difference, with some context.
    const size_t at = std::mismatch(plain.begin(), plain.end(), fast.begin(), fast.end()).first - plain.begin();
    EXPECT_EQ(plain.size(), at) << "plain: ..." << plain.substr(at < 200 ? 0 : at - 200, 400) << "\nfast: ..."
                                << fast.substr(at < 200 ? 0 : at - 200, 400);
    // The searches find something on the undamaged products.
    if (!damage) {
      EXPECT_NE(std::string::npos, plain.find('[')) << plain;
    }
  }

  formats::PoiSearchModel model_;
  std::map<uint32_t, std::vector<formats::PoiPointModel>> points_;
};

TEST_F(PoiTextSearchDifferentialTest, SameHitsCodesAndErrorLinesAsThePlainWay) {
  ASSERT_NO_FATAL_FAILURE(OpenRoadMap());
  uint16_t map_id = 10;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Generate(seed);
    ASSERT_NO_FATAL_FAILURE(Compare(map_id, nullptr));
    map_id += 2;
    const std::map<std::string, std::vector<uint8_t>> entries = model_.Entries();
    std::vector<uint8_t> data;
    for (const auto& leaf : points_) {
      uint16_t mask = 0;
      const std::vector<uint8_t> bytes = formats::PoiLeafData(leaf.second, &mask);
      data.insert(data.end(), bytes.begin(), bytes.end());
    }
    std::mt19937 random(seed * 7919);
    for (uint32_t round = 0; round < 12; ++round) {
      // Info records or the leaves' data, bytes flipped or cut short.
      const bool info = round % 2 == 0;
      std::vector<uint8_t> bytes = info ? entries.at("search/poi_info") : data;
      ASSERT_GT(bytes.size(), 8u);
      const size_t from = info ? bytes.size() / 4 : 0;
      if (round % 4 < 2) {
        for (uint32_t n = 1 + Pick(&random, 3); n > 0; --n) {
          bytes[from + Pick(&random, (bytes.size()) - from)] ^= static_cast<uint8_t>(1 + Pick(&random, 255));
        }
      } else {
        bytes.resize(from + Pick(&random, (bytes.size()) - from));
      }
      SCOPED_TRACE(::testing::Message() << "round " << round);
      ASSERT_NO_FATAL_FAILURE(Compare(map_id, [&](formats::PoiProductBuilder* builder) {
        builder->Entry(info ? "search/poi_info" : "data", bytes);
      }));
      map_id += 2;
    }
  }
}

}  // namespace
}  // namespace map
}  // namespace libqeld
