// The full search through the engine on a map the test kit builds: the
// passes it runs (read from its trace lines) with and without a separator,
// no pass once the near-by search filled every kind, and a street named
// with its town found inside the town first; a map whose only match is an
// address-point name searched like any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/search/search_engine_fixture.h"
#include "tools/formats/apt_product_builder.h"
#include "tools/testkit/map/town_scenario.h"

namespace libqeld {
namespace search {
namespace {

using Texts = std::vector<std::string>;

class FullSearchTest : public testing::SearchEngineFixture {
 protected:
  void SetUp() override {
    SearchEngineFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    formats::SearchContentBuilder content;
    const size_t country = content.Area(formats::SearchContentBuilder::kRoot, "Northland", false, 40);
    const size_t oakville = content.Area(country, "Oakville", true);
    const size_t pinewood = content.Area(country, "Pinewood", true);
    content.Street(oakville, "Oak Street");
    content.Street(oakville, "Elm Street");
    content.Street(pinewood, "Oak Road");
    // One street name in both towns.
    content.StreetAlso(pinewood, content.Street(oakville, "Landstrasse"));
    const size_t birchfield = content.Settlement(oakville, "Birchfield");
    oakville_ = content.AreaId(oakville);
    oakville_min_ = content.MinAreaId(oakville);
    birchfield_ = content.SettlementId(birchfield);
    ASSERT_NO_FATAL_FAILURE(LoadContent(content, 3, "north"));
    debug::DebugTrace::GetInstance()->RegisterTokens("FullSearch");
  }
  void TearDown() override {
    debug::DebugTrace::GetInstance()->UnregisterTokens("FullSearch");
    SearchEngineFixture::TearDown();
  }

  // A full search of `text` for streets (one window of `window`), run to
  // its final reply; the result names.
  Texts Search(const char* text, uint32_t window) {
    EXPECT_EQ(kErrNone, engine_->SetSearchParameters(Stage(text, KindBit(1), window)));
    capture_.Clear();
    replies_.ClearSent();
    EXPECT_EQ(kErrNone, engine_->StartFullSearch());
    EXPECT_TRUE(replies_.WaitFor("done " + std::to_string(invoke_) + " 0"));
    return replies_.Names();
  }

  // The passes run, as "1 True", "1 False", ...
  Texts Passes() {
    Texts passes;
    for (const auto& record : capture_.Records()) {
      const size_t at = record.text.find("::");
      const size_t flag = record.text.find("a_word_full_match=");
      if (at == std::string::npos || flag == std::string::npos) continue;
      const std::string value = record.text.substr(flag + 18, record.text.find_first_of("]\n", flag) - flag - 18);
      passes.push_back(record.text.substr(at + 2, 1) + " " + value);
    }
    return passes;
  }

  // The messages of the trace lines written on `channel`.
  Texts TraceLines(const std::string& channel) {
    Texts lines;
    const std::string head = "[" + channel + ": ";
    for (const auto& record : capture_.Records()) {
      const size_t at = record.text.find(head);
      if (at == std::string::npos) continue;
      const size_t from = at + head.size();
      lines.push_back(record.text.substr(from, record.text.rfind("]\n") - from));
    }
    return lines;
  }

  platform::android::LogCapture capture_;
  uint32_t oakville_ = 0;
  uint32_t oakville_min_ = 0;
  uint32_t birchfield_ = 0;
};

TEST_F(FullSearchTest, PassesWithoutAndWithASeparator) {
  struct Case {
    const char* text;
    Texts passes;
  };
  const Case cases[] = {
      {"zzz yyy", {"1 True", "1 False", "3 True", "3 False", "4 True", "4 False"}},
      {"zzz, yyy", {"1 True", "1 False", "2 True", "2 False", "3 True", "3 False", "4 True", "4 False"}},
      {"zzz\xEF\xBC\x8Cyyy", {"1 True", "1 False", "2 True", "2 False", "3 True", "3 False", "4 True", "4 False"}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Search(c.text, 5).empty()) << c.text;
    EXPECT_EQ(c.passes, Passes()) << c.text;
  }
}

TEST_F(FullSearchTest, NoPassOnceTheNearBySearchFilledEveryKind) {
  EXPECT_EQ(1u, Search("elm", 1).size());
  EXPECT_TRUE(Passes().empty());
}

TEST_F(FullSearchTest, AStreetWithItsTownIsFoundInTheTownFirst) {
  const Texts names = Search("oak, oakville", 5);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ("oak street", names[0]);
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "oak road"));
  // The first pass found it: a later pass does not run once the window
  // is full.
  Search("oak, oakville", 1);
  EXPECT_EQ((Texts{"1 True"}), Passes());
}

TEST_F(FullSearchTest, AStreetNameOfTwoTownsIsTwoResultsEachInItsTown) {
  for (const char* text : {"landstrasse", "landstrasse,", "landstrasse, oakville"}) {
    SCOPED_TRACE(text);
    Search(text, 5);
    std::vector<std::string> areas;
    for (const auto& sent : replies_.SentResults()) {
      if (sent.type == 1) areas.push_back(sent.area);
    }
    std::sort(areas.begin(), areas.end());
    if (std::string(text).find("oakville") != std::string::npos) {
      // Named with its town, the town's street comes; the other may too.
      EXPECT_NE(areas.end(), std::find(areas.begin(), areas.end(), "oakville"));
    } else {
      EXPECT_EQ((Texts{"oakville", "pinewood"}), areas);
    }
  }
}

TEST_F(FullSearchTest, AStreetWordAloneIsFoundBlockByBlock) {
  // With a separator the near-by search does not run; "elm" names no
  // place, so only the whole-file passes find it.
  const Texts names = Search("elm,", 5);
  EXPECT_EQ(Texts{"elm street"}, names);
  // After the third phase one result closes the kind.
  EXPECT_EQ((Texts{"1 True", "1 False", "2 True", "2 False", "3 True"}), Passes());
}

TEST_F(FullSearchTest, APlaceFoundOnlyAsASettlementIsACandidateLikeAnArea) {
  // Birchfield is a settlement and no area: its id lies past the area
  // names, has no subtree and filters nothing: the search neither fails
  // (Search expects done without an error) nor stops before the street.
  const Texts names = Search("oak, birchfield", 5);
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "oak street"));
}

// Two blocks that both name places and find no street are resolved by the
// nested-place walk, which traces each block (its text and kind bits) and
// each id it compares with its subtree's first id, on its two channels, and
// nothing while they are off. Birchfield is a settlement without a subtree.
TEST_F(FullSearchTest, TheNestedPlaceWalkIsTracedOnItsChannels) {
  const std::string b = std::to_string(birchfield_);
  const std::string o = std::to_string(oakville_);
  const std::string o_min = std::to_string(oakville_min_);
  const auto hex = [](uint32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", bits);
    return std::string(text);
  };
  const std::string settlement = hex(KindBit(2));
  const std::string area = hex(KindBit(3));
  const struct {
    const char* channel;
    Texts lines;  // the walk of the first pass
  } cases[] = {
      {"GlobalSearch3",
       {"1- birchfield  : " + settlement, "2 area_id1=" + b + " min_area_id=" + b, "3-  oakville : " + area,
        "area_id2=" + o + " min_area_id=" + o_min, "1-  oakville  : " + area,
        "2 area_id1=" + o + " min_area_id=" + o_min}},
      {"GlobalSearch4",
       {"1: birchfield  : " + settlement, "1: area_id1=" + b + " min_area_id=" + b, "2:  oakville : " + area,
        "2: area_id2=" + o + " min_area_id=" + o_min, "1:  oakville  : " + area,
        "1: area_id1=" + o + " min_area_id=" + o_min}},
  };
  Search("birchfield, oakville", 5);
  for (const auto& c : cases) EXPECT_TRUE(TraceLines(c.channel).empty()) << c.channel;
  debug::DebugTrace::GetInstance()->RegisterTokens("GlobalSearch3,GlobalSearch4");
  Search("birchfield, oakville", 5);
  debug::DebugTrace::GetInstance()->UnregisterTokens("GlobalSearch3,GlobalSearch4");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    Texts lines = TraceLines(c.channel);
    ASSERT_GE(lines.size(), c.lines.size());
    lines.resize(c.lines.size());
    EXPECT_EQ(c.lines, lines);
  }
}

TEST_F(FullSearchTest, AnUnmatchedCoordinatePairEndsWithOneCoordinateResult) {
  const uint32_t kinds = KindBit(1) | KindBit(16);
  EXPECT_EQ(kErrNone, engine_->SetSearchParameters(Stage("38.72 -9.14", kinds, 5)));
  replies_.ClearSent();
  EXPECT_EQ(kErrNone, engine_->StartFullSearch());
  ASSERT_TRUE(replies_.WaitFor("done " + std::to_string(invoke_) + " 0"));
  const auto sent = replies_.SentResults();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(16u, sent[0].type);
  EXPECT_EQ("38.720001 -9.140000", sent[0].name);
  // Text that is no coordinate pair gives none.
  EXPECT_EQ(kErrNone, engine_->SetSearchParameters(Stage("zzz yyy", kinds, 5)));
  replies_.ClearSent();
  EXPECT_EQ(kErrNone, engine_->StartFullSearch());
  ASSERT_TRUE(replies_.WaitFor("done " + std::to_string(invoke_) + " 0"));
  EXPECT_TRUE(replies_.SentResults().empty());
}

// The test kit's town with an address-point product beside it whose one
// street, "Alfama" in Lisboa, is a name the town's own data lacks.
class FullSearchAddressPointTest : public testing::SearchEngineFixture {
 protected:
  void SetUp() override {
    SearchEngineFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    ASSERT_NO_FATAL_FAILURE(LoadBuilder(town_.Build(), 3));
    formats::AptProductBuilder apt;
    apt.generic = true;
    apt.formats = {{{10, ", "}, {22, ""}}};
    apt.words = {"alfama"};
    apt.names = {{{maps_.back()->GetPrimaryLanguageId(), {0}}}};
    formats::AptFeatureModel street;
    street.lowest_id = 1;
    street.parent_id = 2;
    street.level = 10;
    street.own_name = 0;
    street.x = 500;
    street.y = 500;
    formats::AptPointModel point;
    point.integer1 = 7;
    point.x = 510;
    point.y = 500;
    street.points = {point};
    // Lisboa, named by the town's area.
    formats::AptFeatureModel lisboa;
    lisboa.name_source = 1;
    lisboa.name_id = town_.content.AreaId(town_.lisboa);
    lisboa.x = 500;
    lisboa.y = 600;
    apt.features = {street, lisboa};
    apt.postings = {{0, {1}}};
    ErrorType built = kErrGeneral;
    const formats::ProductBuilder product = apt.Product("town points", "town", &built);
    ASSERT_EQ(kErrNone, built);
    points_ = CreateOk(Write(product), 4);
    ASSERT_NE(nullptr, points_);
    ASSERT_EQ(kErrNone, engine_->Load(points_));
  }
  void TearDown() override {
    if (engine_ != nullptr) {
      Engine::OnThreadStop(engine_);
      delete engine_;
      engine_ = nullptr;
    }
    if (points_ != nullptr) points_->Release();
    SearchEngineFixture::TearDown();
  }

  testkit::TownScenario town_;
  products::File* points_ = nullptr;
};

TEST_F(FullSearchAddressPointTest, AMapMatchedOnlyByAnAddressPointNameIsSearched) {
  // Address points alone, then with the town's streets, which match
  // nothing of the text.
  for (const uint32_t kinds : {KindBit(9), KindBit(1) | KindBit(9)}) {
    SCOPED_TRACE(kinds);
    for (const char* text : {"alfama", "alfama,"}) {
      SCOPED_TRACE(text);
      EXPECT_EQ(kErrNone, engine_->SetSearchParameters(Stage(text, kinds, 5)));
      replies_.ClearSent();
      EXPECT_EQ(kErrNone, engine_->StartFullSearch());
      ASSERT_TRUE(replies_.WaitFor("done " + std::to_string(invoke_) + " 0"));
      const auto sent = replies_.SentResults();
      ASSERT_EQ(1u, sent.size());
      EXPECT_EQ(9u, sent[0].type);
    }
  }
}

}  // namespace
}  // namespace search
}  // namespace libqeld
