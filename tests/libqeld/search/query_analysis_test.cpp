// Query analysis: coordinate pairs read from query text (also against
// GeographicLib's GeoConvert on a generated table), written back, removal of
// category words, the separator the full search looks for, and the word
// statistics per map file and block on maps the test kit builds.
#include "libqeld/search/query_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tests/libqeld/search/search_engine_fixture.h"
#include "tools/testkit/map/number_pairs_command.h"

namespace libqeld {
namespace search {
namespace {

using String = libutils::VornString<>;

// These four fixtures add nothing to their base; they give each function under test a suite name
// of its own, with the memory manager set up around every test.
class ParseCoordinatesTest : public memory::testing::MemoryManagerFixture {};
class CoordinateQueryTest : public memory::testing::MemoryManagerFixture {};
class RemoveWordsFromQueryTest : public memory::testing::MemoryManagerFixture {};
class FindQuerySeparatorTest : public memory::testing::MemoryManagerFixture {};

// The expected values stand longitude first, as in WgsPoint2D, although most of the texts put
// latitude first. They are read only when valid is set.
struct CoordinateCase {
  const char* text;
  bool valid;
  float lon;
  float lat;
};

// Without letters the first number is the latitude. One hemisphere letter is enough to settle both
// axes, so "9.14E 38.72" and "38.72 9.14E" give the same point. Two letters of the same axis, a
// lone number and a value beyond its axis range are all refused.
TEST_F(ParseCoordinatesTest, AxesOrderAndRange) {
  // The degree form works out to the same point as the decimals: 9 + 8/60 + 24/3600 = 9.14 and 38
  // + 43/60 + 12/3600 = 38.72. The literals are split after \xB0 because a hex escape takes in
  // every hex digit that follows, so the 8 or the 4 would otherwise become part of it.
  const CoordinateCase cases[] = {
      {"38.72 -9.14", true, -9.14f, 38.72f},
      {"9\xC2\xB0" "8'24\"W 38\xC2\xB0" "43'12\"N", true, -9.14f, 38.72f},
      {"N38.72 W9.14", true, -9.14f, 38.72f},
      {"38.72N 9.14W", true, -9.14f, 38.72f},
      {"9.14E 38.72", true, 9.14f, 38.72f},
      {"38.72 9.14E", true, 9.14f, 38.72f},
      {"9.14 38.72N", true, 9.14f, 38.72f},
      {"-33.5 151.25", true, 151.25f, -33.5f},
      {"38.72N 9.14N", false, 0, 0},
      {"9.14W 38.72E", false, 0, 0},
      {"200 10", false, 0, 0},
      {"10 200", false, 0, 0},
      {"90.5S 10E", false, 0, 0},
      {"38.72", false, 0, 0},
      {"", false, 0, 0},
      {"pizza bar", false, 0, 0},
  };
  for (const CoordinateCase& c : cases) {
    // Both start values lie outside any coordinate range, so the checks below can tell an
    // untouched point from a written one. A refused text must leave the caller's point as it was.
    map::WgsPoint2D point = {1234.0f, 5678.0f};
    EXPECT_EQ(c.valid, ParseCoordinates(String(c.text), &point)) << c.text;
    if (c.valid) {
      EXPECT_NEAR(c.lon, point.lon, 1e-5) << c.text;
      EXPECT_NEAR(c.lat, point.lat, 1e-5) << c.text;
    } else {
      EXPECT_EQ(1234.0f, point.lon) << c.text;
      EXPECT_EQ(5678.0f, point.lat) << c.text;
    }
  }
}

// Degrees, minutes and seconds of |value| with a hemisphere letter.
std::string Dms(double value, char positive, char negative, bool letter_first) {
  // The letter alone carries the sign; the numbers are printed from the absolute value.
  const char letter = value < 0 ? negative : positive;
  double rest = std::fabs(value);
  const int degrees = static_cast<int>(rest);
  // Each step truncates, then scales the remainder by 60: 9.25 gives 9 degrees and a rest of 15.0,
  // hence 15 minutes and 0.00 seconds.
  rest = (rest - degrees) * 60.0;
  const int minutes = static_cast<int>(rest);
  const double seconds = (rest - minutes) * 60.0;
  char text[64];
  std::snprintf(text, sizeof(text), "%d\xC2\xB0%d'%.2f\"", degrees, minutes, seconds);
  return letter_first ? std::string(1, letter) + text : text + std::string(1, letter);
}

// Both parsers read the same printed lines, so the rounding done while printing does not enter the
// comparison. The fixed seed keeps the table the same from run to run with a given standard
// library.
TEST_F(ParseCoordinatesTest, AgreesWithGeoConvertOnAGeneratedTable) {
  std::mt19937 random(1);
  // The ranges stop short of the poles and of 180 degrees, so rounding in the printed text cannot
  // push a value out of range.
  std::uniform_real_distribution<double> lat(-89.9, 89.9);
  std::uniform_real_distribution<double> lon(-179.9, 179.9);
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i) {
    const double a = lat(random);
    const double o = lon(random);
    char text[96];
    // Sixty lines over four forms give fifteen of each, covering both axis orders, signs against
    // letters, and letters before or after the number.
    switch (i % 4) {
      case 0:  // Plain decimals, latitude first.
        std::snprintf(text, sizeof(text), "%.5f %.5f", a, o);
        lines.push_back(text);
        break;
      case 1:  // Letters after, longitude first.
        lines.push_back(Dms(o, 'E', 'W', false) + " " + Dms(a, 'N', 'S', false));
        break;
      case 2:  // Letters before, latitude first.
        lines.push_back(Dms(a, 'N', 'S', true) + " " + Dms(o, 'E', 'W', true));
        break;
      default:  // Decimals with letters, longitude first.
        std::snprintf(text, sizeof(text), "%.4f%c %.4f%c", std::fabs(o), o < 0 ? 'W' : 'E', std::fabs(a),
                      a < 0 ? 'S' : 'N');
        lines.push_back(text);
        break;
    }
  }
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  // GeoConvert answers each input line with one line, latitude first, so reference[i] belongs to
  // lines[i] with first as the latitude. The size check below guards that pairing and the
  // indexing.
  const auto reference = testkit::RunNumberPairsCommand("GeoConvert -g -p 6", input, "geographiclib-tools");
  ASSERT_EQ(lines.size(), reference.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    map::WgsPoint2D point = {0, 0};
    ASSERT_TRUE(ParseCoordinates(String(lines[i].c_str()), &point)) << lines[i];
    // Single precision: a few units in the last place of 180 degrees.
    EXPECT_NEAR(reference[i].first, point.lat, 5e-5) << lines[i];
    EXPECT_NEAR(reference[i].second, point.lon, 5e-5) << lines[i];
  }
}

TEST_F(CoordinateQueryTest, ConvertsToMapUnitsAndFormatsLatitudeFirst) {
  map::units::Point2D at = {1, 2};
  map::WgsPoint2D point = {0, 0};
  ASSERT_TRUE(IsCoordinateQuery(String("38.72 -9.14"), &at, &point));
  // The expected units come from the parsed point itself, so they can be compared exactly: both
  // conversions start from the same floats.
  map::units::Point2D expected = {0, 0};
  ASSERT_EQ(kErrNone, map::units::Convert(point, &expected));
  EXPECT_EQ(expected.x, at.x);
  EXPECT_EQ(expected.y, at.y);
  // West is negative x and north is positive y; this catches swapped axes or a flipped sign that a
  // comparison with Convert alone would miss.
  EXPECT_LT(at.x, 0);
  EXPECT_GT(at.y, 0);
  // A pole is a valid pair the map units cannot hold.
  EXPECT_FALSE(IsCoordinateQuery(String("90 10"), &at, &point));
  EXPECT_FALSE(IsCoordinateQuery(String("oak street"), &at, &point));

  String text;
  FormatCoordinate({-9.14f, 38.72f}, &text);
  // 38.72 has no exact float; the nearest one shows as 38.720001 at six decimals. The initializer
  // above is longitude first, the text latitude first.
  EXPECT_STREQ("38.720001 -9.140000", text.GetText());
  FormatCoordinate({180.0f, -90.0f}, &text);
  EXPECT_STREQ("-90.000000 180.000000", text.GetText());
}

struct RemoveCase {
  const char* query;
  std::vector<const char*> words;
  bool exact;
  const char* expected;
};

// Each listed word takes out at most one query word: "bar" removes one of two. When exact is false
// a listed word also matches as a prefix, so "rest" removes "restaurant", but "barn" never removes
// the shorter "bar". The query is folded, losing case and accents, while the listed word is
// compared as given: "cafe" matches the accented form, yet "Pizza" matches nothing. Callers must
// therefore pass folded words. Runs of spaces shrink to one and the ends are trimmed.
TEST_F(RemoveWordsFromQueryTest, OneQueryWordPerListedWordFoldedResult) {
  const RemoveCase cases[] = {
      {"pizza restaurant bar bar", {"rest", "bar"}, false, "pizza bar"},
      {"pizza restaurant bar bar", {"rest", "bar"}, true, "pizza restaurant bar"},
      {"PIZZA Restaurant", {}, false, "pizza restaurant"},
      {"PIZZA Restaurant", {"Pizza"}, false, "pizza restaurant"},
      {"bar", {"barn"}, false, "bar"},
      {"bar barn", {"barn", "bar"}, false, ""},
      {"caf\xC3\xA9 bar", {"cafe"}, true, "bar"},
      {"", {"bar"}, false, ""},
      {"  bar   pub  ", {"pub"}, false, "bar"},
  };
  for (const RemoveCase& c : cases) {
    container::List<String> words;
    ASSERT_EQ(kErrNone, words.Construct());
    for (const char* word : c.words) ASSERT_EQ(kErrNone, words.PushBack(String(word)));
    // Old content must be replaced even when the result is empty, as two of the cases expect.
    String out("left over");
    ASSERT_EQ(kErrNone, RemoveWordsFromQuery(words, c.exact, String(c.query), &out)) << c.query;
    EXPECT_STREQ(c.expected, out.GetText()) << c.query;
  }
}

// The result is a byte offset, or -1 for none. In the fourth case "a" takes one byte, the
// full-width comma three and "b" one, so the plain comma is at 5; it wins although the full-width
// one comes earlier.
TEST_F(FindQuerySeparatorTest, TheCommaBeforeTheFullWidthComma) {
  const std::pair<const char*, int32_t> cases[] = {
      {"oak street", -1},
      {"oak, town", 3},
      {"oak\xEF\xBC\x8Ctown", 3},
      {"a\xEF\xBC\x8C" "b, c", 5},
      {",", 0},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, FindQuerySeparator(String(c.first))) << c.first;
}

// Tests call Build, set the request text, run AnalyseQueryString into analysis_, and read the
// outcome through View.
class AnalyseQueryStringTest : public testing::SearchEngineFixture {
 protected:
  void TearDown() override {
    // Both objects must go before the base class tears down the engine and its memory manager.
    analysis_.reset();
    maps_table_.reset();
    SearchEngineFixture::TearDown();
  }

  // Loads two maps, keyed 2 (north) and 1 (south) in the results. The expected counts in the tests
  // rest on this content: of the three northern streets two contain "Oak" and two "Street", while
  // the single southern street shares no word with the queries.
  void Build() {
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    {
      formats::SearchContentBuilder content;
      const size_t country = content.Area(formats::SearchContentBuilder::kRoot, "Northland", false, 40);
      const size_t town = content.Area(country, "Oakville", true);
      content.Street(town, "Oak Street");
      content.Street(town, "Elm Street");
      content.Street(town, "Oak Lane");
      ASSERT_NO_FATAL_FAILURE(LoadContent(content, 2, "north"));
    }
    {
      formats::SearchContentBuilder content;
      const size_t country = content.Area(formats::SearchContentBuilder::kRoot, "Southland", false, 41);
      const size_t town = content.Area(country, "Pinetown", true);
      content.Street(town, "Pine Road");
      ASSERT_NO_FATAL_FAILURE(LoadContent(content, 1, "south"));
    }
    maps_table_.reset(new Engine::MapTable());
    analysis_.reset(new QueryAnalysis());
    ASSERT_TRUE(maps_table_ && analysis_);
    ASSERT_EQ(kErrNone, maps_table_->Construct());
    ASSERT_EQ(kErrNone, engine_->CopyMapFiles(maps_table_.get()));
    ASSERT_EQ(2u, maps_table_->Count());
  }

  struct WordView {
    std::string text;
    // Kind bit to a pair of count and total: how many names of that kind the word finds, out of
    // how many there are.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> data;
  };
  struct BlockView {
    std::string text;
    std::vector<WordView> words;
  };
  // Copies the analysis into standard containers for easy comparison. It uses EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  std::map<uint16_t, std::vector<BlockView>> View() {
    std::map<uint16_t, std::vector<BlockView>> out;
    MapFullSearchBlockList::DepthFirstIterator walk;
    EXPECT_EQ(kErrNone, analysis_->blocks.CreateDepthFirstIterator(&walk));
    while (auto* node = walk.Next()) {
      // Indexing creates the map's entry even when its list has no blocks, so the size of the view
      // counts such maps too. The empty-query test relies on this.
      std::vector<BlockView>& blocks = out[node->key];
      for (SearchBlock* block : *node->value) {
        BlockView view{block->text.GetText(), {}};
        for (WordFullSearchInfo* word : block->words) {
          WordView w{word->text.GetText(), {}};
          WordFullSearchInfo::ProbabilityMap::DepthFirstIterator keys;
          EXPECT_EQ(kErrNone, word->probabilities.CreateDepthFirstIterator(&keys));
          while (auto* key = keys.Next()) w.data[key->key] = {key->value.count, key->value.total};
          view.words.push_back(w);
        }
        blocks.push_back(view);
      }
    }
    return out;
  }

  // Made after the memory manager starts, freed before it stops.
  std::unique_ptr<Engine::MapTable> maps_table_;
  std::unique_ptr<QueryAnalysis> analysis_;
};

TEST_F(AnalyseQueryStringTest, OneListPerMapOneBlockPerPartCountsAndTotalsPerWord) {
  Build();
  request_->text.Assign("Oak Street, Oakville,,");
  ASSERT_EQ(kErrNone, AnalyseQueryString(request_.get(), *maps_table_, false, true, analysis_.get()));
  // blockCount is not the length of a map's list: it is 3 here, while each list holds two blocks.
  EXPECT_EQ(3u, analysis_->blockCount);
  auto view = View();
  ASSERT_EQ(2u, view.size());
  const std::vector<BlockView>& north = view[2];
  ASSERT_EQ(2u, north.size());
  EXPECT_EQ("Oak Street", north[0].text);
  // Block text is the raw part between separators, with its leading space and its case kept.
  EXPECT_EQ(" Oakville", north[1].text);
  ASSERT_EQ(2u, north[0].words.size());
  ASSERT_EQ(1u, north[1].words.size());
  const WordView& oak = north[0].words[0];
  const WordView& street = north[0].words[1];
  const WordView& oakville = north[1].words[0];
  EXPECT_EQ("Oak", oak.text);
  // Three streets; "oak" names two, "street" two, "oakville" none (whole
  // words). No address points asked for: 0 over 0.
  EXPECT_EQ(std::make_pair(2u, 3u), oak.data.at(kKindBitStreet));
  EXPECT_EQ(std::make_pair(2u, 3u), street.data.at(kKindBitStreet));
  EXPECT_EQ(0u, oakville.data.at(kKindBitStreet).first);
  EXPECT_EQ(0u, oak.data.at(kKindBitArea).first);
  EXPECT_GT(oakville.data.at(kKindBitArea).first, 0u);
  EXPECT_GE(oakville.data.at(kKindBitArea).second, 2u);
  EXPECT_EQ(std::make_pair(0u, 0u), oak.data.at(kKindBitAddressPoint));
  EXPECT_EQ(0u, oak.data.count(kKindBitPoi));
  // Kinds that were asked for are present even with a count of zero; the POI kind checked above is
  // absent altogether.
  for (const WordView& word : {oak, street, oakville}) EXPECT_EQ(4u, word.data.size()) << word.text;

  // The other map: the same blocks, nothing of them in its dictionary.
  const std::vector<BlockView>& south = view[1];
  ASSERT_EQ(2u, south.size());
  // The total is the map's own: one street in the south, none of them found.
  EXPECT_EQ(std::make_pair(0u, 1u), south[0].words[0].data.at(kKindBitStreet));

  // The block probability is its rarest word's.
  auto* list = analysis_->blocks.Find(2)->value;
  SearchBlock* first = *list->begin();
  ASSERT_NE(nullptr, first->probabilities.Find(kKindBitStreet));
  // Both words of "Oak Street" find 2 of 3 streets, so the minimum is 2/3.
  EXPECT_FLOAT_EQ(2.0f / 3.0f, first->probabilities.Find(kKindBitStreet)->value);
}

// The second run reuses the same analysis object with no reset in between, and must replace the
// first run's blocks instead of adding to them.
TEST_F(AnalyseQueryStringTest, WordModePrefixMatchingAndARepeatedAnalysis) {
  Build();
  request_->text.Assign("oak street");
  ASSERT_EQ(kErrNone, AnalyseQueryString(request_.get(), *maps_table_, false, true, analysis_.get()));
  request_->text.Assign("oa stre");
  // The flags are swapped from the first run: each word becomes a block of its own and matches by
  // prefix.
  ASSERT_EQ(kErrNone, AnalyseQueryString(request_.get(), *maps_table_, true, false, analysis_.get()));
  EXPECT_EQ(2u, analysis_->blockCount);
  auto view = View();
  const std::vector<BlockView>& north = view[2];
  ASSERT_EQ(2u, north.size());
  EXPECT_EQ("oa", north[0].text);
  // By prefix "oa" also finds the town.
  EXPECT_EQ(2u, north[0].words[0].data.at(kKindBitStreet).first);
  EXPECT_GT(north[0].words[0].data.at(kKindBitArea).first, 0u);
  EXPECT_EQ(2u, north[1].words[0].data.at(kKindBitStreet).first);
  for (SearchBlock* block : *analysis_->blocks.Find(2)->value) {
    EXPECT_EQ(0u, (*block->words.begin())->wholeWord);
  }
}

TEST_F(AnalyseQueryStringTest, EmptyQueryGivesEmptyListsACancelledRequestStopsAtOnce) {
  Build();
  request_->text.Assign("");
  ASSERT_EQ(kErrNone, AnalyseQueryString(request_.get(), *maps_table_, false, true, analysis_.get()));
  // An empty text still counts as one part, though no map gets a block for it.
  EXPECT_EQ(1u, analysis_->blockCount);
  auto view = View();
  ASSERT_EQ(2u, view.size());
  EXPECT_TRUE(view[1].empty());
  EXPECT_TRUE(view[2].empty());

  request_->text.Assign("oak");
  request_->SetCancelled(1);
  ASSERT_EQ(kErrNone, AnalyseQueryString(request_.get(), *maps_table_, false, true, analysis_.get()));
  // Cancelling is not an error. The two lists of the previous run are gone and no new ones are
  // made, unlike the empty query, which leaves an empty list for each map.
  EXPECT_EQ(0u, analysis_->blocks.Count());
}

}  // namespace
}  // namespace search
}  // namespace libqeld
