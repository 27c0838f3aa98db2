// Generic address points beside the test town's road map: the text search
// over the generic features (words, area filter, the walks up and down the
// feature tree), the result objects of features and of their house numbers,
// the language options, and the address texts composed from the product's
// address formats.
//
// Features (ids in the product):
//   1 "rua nova" street (level 10, points 12 and 14), under 2
//   2 "alfama" town (level 22, no points), under 3
//   3 Lisboa, named by the road map's area (level 1)
//   4 "rua nova" street (level 10, point 7), under 5
//   5 Chiado, named by the road map's area (level 1)
//   6 "rua perdida" (level 1, own name, point 3): no area above it
//   7 named by the road map's street "rua augusta" (point 1), under 3
//   8 named by the road map's postal code "1100" (point 2), under 5
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "libqeld/map/apt/file.h"
#include "libqeld/map/apt_generic_base_searcher.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/searcher.h"
#include "libqeld/memory/default_allocator.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/apt_product_builder.h"
#include "tools/harness/recording_receiver.h"
#include "tools/testkit/map/town_scenario.h"

namespace libqeld {
namespace map {
namespace search {
namespace {

using testkit::TownScenario;

formats::AptPointModel Point(uint32_t number, int32_t x, int32_t y) {
  formats::AptPointModel point;
  point.type = 1;
  point.integer1 = number;
  point.x = x;
  point.y = y;
  point.flags = 0x02;  // one extra point: the access point
  point.extra = {{x, y - 5}};
  return point;
}

formats::AptFeatureModel Feature(uint32_t lowest, uint32_t parent, uint32_t level, int32_t x, int32_t y) {
  formats::AptFeatureModel feature;
  feature.lowest_id = lowest;
  feature.parent_id = parent;
  feature.level = level;
  feature.x = x;
  feature.y = y;
  return feature;
}

class AptGenericSearchTest : public testing::RoadMapFixture {
 protected:
  static constexpr uint16_t kMapId = 3;
  enum Word : uint32_t { kAlfama, kNova, kPerdida, kRua };

  void SetUp() override {
    testing::RoadMapFixture::SetUp();
    map_ = OpenMap(town_.Build(), kMapId);
    ASSERT_NE(nullptr, map_);
    searcher_ = std::make_unique<Searcher>(&formats_);
    ASSERT_EQ(kErrNone, searcher_->Construct(map_));
  }
  void TearDown() override {
    searcher_.reset();
    if (apt_ != nullptr) apt_->Release();
    if (map_ != nullptr) map_->Release();
    testing::RoadMapFixture::TearDown();
  }

  // The product of the header's features; own names in `language` (the
  // map's primary language unless given).
  formats::AptProductBuilder Product(int32_t language = -1) const {
    const uint16_t lang = language < 0 ? map_->GetPrimaryLanguageId() : static_cast<uint16_t>(language);
    formats::AptProductBuilder apt;
    apt.generic = true;
    apt.widths[2] = 5;  // levels up to 31
    apt.formats = {{{6, " "}, {10, ", "}, {22, ""}}};
    apt.words = {"alfama", "nova", "perdida", "rua"};
    apt.names = {{{lang, {kRua, kNova}}}, {{lang, {kAlfama}}}, {{lang, {kRua, kPerdida}}}};
    formats::AptFeatureModel street = Feature(1, 2, 10, 2000, 2000);
    street.own_name = 0;
    street.points = {Point(12, 2010, 2000), Point(14, 2020, 2000)};
    formats::AptFeatureModel town = Feature(1, 3, 22, 2000, 2100);
    town.own_name = 1;
    const formats::AptFeatureModel lisboa = AreaFeature(1, town_.lisboa, 2000, 2200);
    formats::AptFeatureModel other = Feature(4, 5, 10, 3000, 3000);
    other.own_name = 0;
    other.points = {Point(7, 3010, 3000)};
    const formats::AptFeatureModel chiado = AreaFeature(4, town_.chiado, 3000, 3100);
    formats::AptFeatureModel lost = Feature(6, 0, 1, 4000, 4000);
    lost.own_name = 2;
    lost.points = {Point(3, 4010, 4000)};
    formats::AptFeatureModel by_street = Feature(7, 3, 10, 5000, 5000);
    by_street.name_source = 2;
    by_street.name_id = town_.augusta;
    by_street.points = {Point(1, 5010, 5000)};
    formats::AptFeatureModel by_postal_code = Feature(8, 5, 10, 6000, 6000);
    by_postal_code.name_source = 3;
    by_postal_code.name_id = town_.postal.Id("1100");
    by_postal_code.points = {Point(2, 6010, 6000)};
    apt.features = {street, town, lisboa, other, chiado, lost, by_street, by_postal_code};
    apt.postings = {{kAlfama, {1, 2}}, {kNova, {1, 4}}, {kPerdida, {6}}, {kRua, {1, 4, 6, 7, 8}}};
    return apt;
  }
  // A level-1 feature named by the town's area.
  formats::AptFeatureModel AreaFeature(uint32_t lowest, size_t area, int32_t x, int32_t y) const {
    formats::AptFeatureModel feature = Feature(lowest, 0, 1, x, y);
    feature.name_source = 1;
    feature.name_id = town_.content.AreaId(area);
    return feature;
  }
  void Connect(const formats::AptProductBuilder& apt) {
    ErrorType built = kErrGeneral;
    const formats::ProductBuilder product = apt.Product("points", "town", &built);
    ASSERT_EQ(kErrNone, built);
    products::File* file = CreateOk(Write(product), 4);
    apt_ = dynamic_cast<apt::File*>(file);
    ASSERT_NE(nullptr, apt_);
    ASSERT_EQ(kErrNone, searcher_->SetAPTFile(apt_));
    ASSERT_NE(nullptr, searcher_->apt_searcher());
  }
  std::string Formatted(SearchResult* result) {
    Searcher::String text;
    EXPECT_EQ(kErrNone, searcher_->GetFormattedAddress(result, &text));
    return text.GetByteLength() > 0 ? std::string(text.GetText(), text.GetByteLength()) : "(none)";
  }
  static std::vector<std::string> Names(const SearchResult::AreaNameList& names) {
    std::vector<std::string> out;
    for (const AreaSettlementName& name : names) out.push_back(name.text.GetText() != nullptr ? name.text.GetText() : "");
    return out;
  }

  TownScenario town_;
  resources::CountryFormatsMap formats_;
  MapFile* map_ = nullptr;
  apt::File* apt_ = nullptr;
  std::unique_ptr<Searcher> searcher_;
};

TEST_F(AptGenericSearchTest, FeaturesNamedByEveryWordInsideTheAreaFilter) {
  ASSERT_NO_FATAL_FAILURE(Connect(Product()));
  const struct {
    const char* text;
    std::vector<size_t> areas;  // none: no filter
    std::multiset<uint32_t> features;
  } cases[] = {
      {"rua nova", {}, {1, 4}},
      {"nova rua", {}, {1, 4}},
      {"nov", {}, {1, 4}},  // words match by prefix
      {"rua nova", {town_.chiado}, {4}},
      {"rua nova", {town_.lisboa}, {1, 4}},  // Chiado lies inside Lisboa
      {"rua nova", {town_.baixa}, {}},
      {"rua nova", {town_.baixa, town_.chiado}, {4}},
      // The street itself, and again below the town (which has no points):
      // a one-word text reports a feature for every reference reaching it.
      {"alfama", {}, {1, 1}},
      {"alfama nova", {}, {1}},
      {"perdida", {}, {}},     // no area above it, even without a filter
      {"rua", {}, {1, 4, 7, 8}},
      {"rua xyz", {}, {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    if (row.areas.empty()) {
      ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(Searcher::kNone));
    } else if (row.areas.size() == 1) {
      ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(town_.content.AreaId(row.areas[0])));
    } else {
      Searcher::IdList ids;
      ASSERT_EQ(kErrNone, ids.Construct());
      for (size_t area : row.areas) ASSERT_EQ(kErrNone, ids.PushBack(town_.content.AreaId(area)));
      ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(ids));
    }
    harness::RecordingReceiver receiver;
    ASSERT_EQ(kErrNone, searcher_->StartAptGenericSearch(Searcher::String(row.text), &receiver));
    EXPECT_EQ(Searcher::kModeAptGeneric, searcher_->search_mode());
    std::multiset<uint32_t> found;
    for (const BaseSearchResult& record : receiver.records) {
      EXPECT_EQ(kSearchResultAptGeneric, record.type);
      found.insert(record.id);
    }
    EXPECT_EQ(row.features, found);
  }
  EXPECT_EQ(kErrArgument, searcher_->StartAptGenericSearch(Searcher::String("rua"), nullptr));

  const struct {
    const char* text;
    uint32_t count;
  } statistics[] = {{"r", 1}, {"rua", 1}, {"xyz", 0}};
  for (const auto& row : statistics) {
    uint32_t count = 7;
    EXPECT_EQ(kErrNone, searcher_->GetAptStatistic(Searcher::String(row.text), false, &count));
    EXPECT_EQ(row.count, count) << row.text;
  }
}

TEST_F(AptGenericSearchTest, FeatureAndHouseNumberResults) {
  ASSERT_NO_FATAL_FAILURE(Connect(Product()));
  harness::RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  ASSERT_EQ(kErrNone, searcher_->SetSearchText("rua nova"));
  ASSERT_EQ(kErrNone, searcher_->StartAptGenericSearch());
  ASSERT_EQ(2u, receiver.results.size());
  std::set<uint64_t> seen;
  for (SearchResult* result : receiver.results) {
    auto* feature = dynamic_cast<APTGenericSearchResult*>(result);
    ASSERT_NE(nullptr, feature);
    EXPECT_EQ(kSearchResultAptGeneric, *feature->GetIdentifierType());
    EXPECT_EQ(kMapId, *feature->GetIdentifierMapId());
    EXPECT_STREQ("rua nova", feature->name.text.GetText());
    EXPECT_EQ(0u, feature->formatId);
    seen.insert(feature->GetElementId());
    if (feature->GetElementId() == 1) {
      EXPECT_EQ(2000, feature->featurePosition.x);
      EXPECT_EQ(2000, feature->location.y);
      EXPECT_EQ((std::vector<std::string>{"alfama", "lisboa"}), Names(feature->areaNames));
      EXPECT_EQ("rua nova, \nalfama", Formatted(feature));
    } else {
      EXPECT_EQ(3000, feature->featurePosition.x);
      EXPECT_EQ((std::vector<std::string>{"chiado"}), Names(feature->areaNames));
    }
  }
  EXPECT_EQ((std::set<uint64_t>{1, 4}), seen);

  ASSERT_EQ(kErrNone, searcher_->SetAptGenericStreetId(1));
  ASSERT_EQ(kErrNone, searcher_->SetSearchText("12"));
  ASSERT_EQ(kErrNone, searcher_->StartHouseNumberSearch());
  ASSERT_EQ(3u, receiver.results.size());
  auto* number = dynamic_cast<APTGenericHouseNumberSearchResult*>(receiver.results[2]);
  ASSERT_NE(nullptr, number);
  EXPECT_EQ(kHouseNumberGenericPoint, number->GetHouseNumberKind());
  EXPECT_EQ(1u, number->GetElementId());
  EXPECT_EQ(0u, number->GetHouseNumber());  // the point's index
  EXPECT_STREQ("12", number->houseNumber.text.GetText());
  EXPECT_EQ(2010, number->location.x);
  EXPECT_EQ(2000, number->location.y);
  EXPECT_EQ(1995, number->entryPoint.y);
  // The street itself, its town and the area; the format of the top one.
  EXPECT_EQ((std::vector<std::string>{"rua nova", "alfama", "lisboa"}), Names(number->areaNames));
  EXPECT_EQ(0u, number->formatId);
  EXPECT_EQ("12 rua nova, \nalfama", Formatted(number));
}

TEST_F(AptGenericSearchTest, FeaturesNamedByTheRoadMapCarryThatName) {
  ASSERT_NO_FATAL_FAILURE(Connect(Product()));
  harness::RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  ASSERT_EQ(kErrNone, searcher_->SetSearchText("rua"));
  ASSERT_EQ(kErrNone, searcher_->StartAptGenericSearch());
  const struct {
    uint64_t feature;
    const char* name;
    std::vector<std::string> areas;
    const char* address;
  } cases[] = {
      {1, "rua nova", {"alfama", "lisboa"}, "rua nova, \nalfama"},
      {7, "rua augusta", {"lisboa"}, "rua augusta"},
      {8, "1100", {"chiado"}, "1100"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    APTGenericSearchResult* found = nullptr;
    for (SearchResult* result : receiver.results) {
      auto* feature = dynamic_cast<APTGenericSearchResult*>(result);
      if (feature != nullptr && feature->GetElementId() == row.feature) found = feature;
    }
    ASSERT_NE(nullptr, found);
    EXPECT_STREQ(row.name, found->name.text.GetText());
    EXPECT_EQ(row.areas, Names(found->areaNames));
    EXPECT_EQ(row.address, Formatted(found));
  }
}

TEST_F(AptGenericSearchTest, LanguageOptionsDropResultsInAnotherLanguage) {
  const uint16_t primary = map_->GetPrimaryLanguageId();
  const struct {
    bool other_language;
    uint8_t default_names;
    uint8_t map_language;
    size_t delivered;  // of the two features and the house number
  } cases[] = {
      {false, 0, 0, 3}, {true, 0, 0, 3}, {false, 1, 0, 3}, {true, 1, 0, 0}, {true, 0, 1, 0}, {false, 0, 1, 3},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(::testing::Message() << row.other_language << int{row.default_names} << int{row.map_language});
    if (apt_ != nullptr) {
      ASSERT_EQ(kErrNone, searcher_->SetAPTFile(nullptr));
      apt_->Release();
      apt_ = nullptr;
    }
    ASSERT_NO_FATAL_FAILURE(Connect(Product(row.other_language ? primary + 1 : -1)));
    searcher_->defaultNames = row.default_names;
    searcher_->mapLanguage = row.map_language;
    harness::RecordingReceiver receiver;
    ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
    ASSERT_EQ(kErrNone, searcher_->SetSearchText("rua nova"));
    ASSERT_EQ(kErrNone, searcher_->StartAptGenericSearch());
    ASSERT_EQ(kErrNone, searcher_->SetAptGenericStreetId(1));
    ASSERT_EQ(kErrNone, searcher_->SetSearchText("12"));
    ASSERT_EQ(kErrNone, searcher_->StartHouseNumberSearch());
    EXPECT_EQ(row.delivered, receiver.results.size());
  }
}

TEST_F(AptGenericSearchTest, AddressTextsFromFormats) {
  ASSERT_NO_FATAL_FAILURE(Connect(Product()));
  const struct {
    std::vector<std::pair<uint32_t, const char*>> format;  // every element after the first follows
    const char* number;
    const char* text;
  } cases[] = {
      {{{6, " "}, {10, ", "}, {22, ""}}, "12", "12 rua nova, \nalfama"},
      {{{6, " "}, {10, ", "}, {22, ""}}, "", "rua nova, \nalfama"},
      // The second house-number element stays empty; its separator
      // replaces the one before.
      {{{6, " "}, {6, "-"}, {10, ""}}, "12", "12-\nrua nova"},
      // No house-number element; the line break comes only after the
      // first element that follows has been written.
      {{{22, "/"}, {10, ""}}, "12", "alfama/rua nova"},
      {{{1, " "}, {10, ""}}, "", "lisboa rua nova"},  // level 1 named by the road map's area
      {{}, "12", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    AptAddressFormatEntryList format;
    ASSERT_EQ(kErrNone, format.Construct());
    for (const auto& [tag, text] : row.format) {
      auto* element = new AptAddressFormatEntry();
      ASSERT_TRUE(element->text.Assign(text));
      element->tag = tag;
      element->follows = !format.IsEmpty();
      ASSERT_EQ(kErrNone, format.PushBack(element));
    }
    Searcher::String out;
    ASSERT_EQ(kErrNone, searcher_->GetAptGenericFormattedAddress(1, Searcher::String(row.number), &format, &out));
    EXPECT_STREQ(row.text, out.GetText() != nullptr ? out.GetText() : "");
  }
}

TEST_F(AptGenericSearchTest, FeatureChainsThatNeverReachTheTop) {
  formats::AptProductBuilder apt = Product();
  // 1 and 2 name each other as parents, and neither is of level 1.
  apt.features[1].parent_id = 1;
  ASSERT_NO_FATAL_FAILURE(Connect(apt));
  harness::RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  EXPECT_EQ(kErrBadStream, searcher_->StartAptGenericSearch(Searcher::String("alfama"), &receiver));
  ASSERT_EQ(kErrNone, searcher_->SetAptGenericStreetId(1));
  ASSERT_EQ(kErrNone, searcher_->SetSearchText("12"));
  EXPECT_EQ(kErrBadStream, searcher_->StartHouseNumberSearch());
  AptAddressFormatEntryList format;
  ASSERT_EQ(kErrNone, format.Construct());
  Searcher::String out;
  EXPECT_EQ(kErrBadStream, searcher_->GetAptGenericFormattedAddress(1, Searcher::String("12"), &format, &out));
  EXPECT_TRUE(receiver.results.empty());
}

TEST_F(AptGenericSearchTest, AChainWithoutAParentEndsAtItsLastFeature) {
  formats::AptProductBuilder apt = Product();
  apt.features[0].parent_id = 0;  // the street "rua nova" under nothing
  ASSERT_NO_FATAL_FAILURE(Connect(apt));
  harness::RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  ASSERT_EQ(kErrNone, searcher_->SetAptGenericStreetId(1));
  ASSERT_EQ(kErrNone, searcher_->SetSearchText("12"));
  ASSERT_EQ(kErrNone, searcher_->StartHouseNumberSearch());
  ASSERT_EQ(1u, receiver.results.size());
  auto* number = dynamic_cast<APTGenericHouseNumberSearchResult*>(receiver.results[0]);
  ASSERT_NE(nullptr, number);
  EXPECT_EQ((std::vector<std::string>{"rua nova"}), Names(number->areaNames));
  EXPECT_EQ("12 rua nova", Formatted(number));
  // No area above it: the text search never passes it.
  harness::RecordingReceiver raw;
  ASSERT_EQ(kErrNone, searcher_->StartAptGenericSearch(Searcher::String("rua nova"), &raw));
  EXPECT_EQ(std::set<uint32_t>{4}, raw.Ids(kSearchResultAptGeneric));
}

TEST_F(AptGenericSearchTest, WithoutAGenericPart) {
  harness::RecordingReceiver receiver;
  EXPECT_EQ(kErrNone, searcher_->StartAptGenericSearch(Searcher::String("rua"), &receiver));
  EXPECT_EQ(Searcher::kModeAptGeneric, searcher_->search_mode());
  EXPECT_TRUE(receiver.records.empty());
  // The address of a generic result is left as it was.
  APTGenericSearchResult feature;
  Searcher::String text("kept");
  EXPECT_EQ(kErrNone, searcher_->GetFormattedAddress(&feature, &text));
  EXPECT_EQ("kept", std::string(text.GetText(), text.GetByteLength()));
  // Hit records of unknown house-number kinds are refused.
  HouseNumberBaseSearchResult hit;
  hit.type = kSearchResultHouseNumber;
  hit.houseNumberKind = 4;
  EXPECT_EQ(kErrArgument, searcher_->ProcessResult(&hit));
  // So are generic house numbers without a generic part, with an error line
  // that names the operation.
  hit.houseNumberKind = kHouseNumberGenericPoint;
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrArgument, searcher_->ProcessResult(&hit));
  EXPECT_NE(std::string::npos, capture.Texts().find(" in ProcessAptGenericHouseNumberResult\n")) << capture.Texts();
}

}  // namespace
}  // namespace search
}  // namespace map
}  // namespace libqeld
