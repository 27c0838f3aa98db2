// The world map names reader (language choice, abbreviations, the names
// array at any entry width, hostile headers) and the named points iterator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/map/language_code.h"
#include "libqeld/map/world/worldmap/names_reader.h"
#include "libqeld/map/world/worldmap/points/iterator.h"
#include "tests/libqeld/map/world/overview_fixture.h"

namespace libqeld {
namespace map {
namespace testing {
namespace {

using formats::NameVariant;
using formats::WorldMapBuilder;
using world::worldmap::NamesReader;

constexpr uint16_t kEnglish = 27;
constexpr uint16_t kFrench = 33;
constexpr uint16_t kGerman = 37;
constexpr uint16_t kSpanish = 116;
constexpr uint16_t kNeutral = 0xFFFF;

class WorldNamesTest : public OverviewFixture {
 protected:
  void TearDown() override {
    LanguageCode::DestroyInstance();
    OverviewFixture::TearDown();
  }

  static void SetLanguage(const char* locale) {
    LanguageCode::Instance()->SetLocale(LanguageCode::String(locale));
  }

  // Names 1 to 6 and a hidden 7.
  static WorldMapBuilder Builder() {
    WorldMapBuilder builder("world");
    builder.AddName(1, {{kGerman, "Deutschland"}, {kEnglish, "Germany"}, {kFrench, "Allemagne"}})
        .AddName(2, {{kNeutral, "D"}})
        .AddName(3, {{kGerman, "Erste"}, {kGerman, "Zweite"}})
        .AddName(4, {{kEnglish, ""}})
        .AddName(6, {{kFrench, "Espagne"}, {kNeutral, "E"}, {kSpanish, "Espana"}})
        .AddName(7, {{kEnglish, "Hidden"}})
        .HideName(7);
    return builder;
  }

  struct Lookup {
    ErrorType result;
    std::string text;
    uint16_t language;
    uint32_t flags;
  };
  static Lookup Primary(NamesReader* reader, uint32_t id) {
    AreaSettlementName name;
    name.flags = 99;
    const ErrorType result = reader->GetPrimaryName(id, &name);
    return {result, name.text.GetText() == nullptr ? "" : name.text.GetText(), name.language, name.flags};
  }
  static Lookup Abbreviation(NamesReader* reader, uint32_t id) {
    AreaSettlementName name;
    const ErrorType result = reader->GetAbreviationName(id, &name);
    return {result, name.text.GetText() == nullptr ? "" : name.text.GetText(), name.language, name.flags};
  }
};

#define EXPECT_LOOKUP(expected, actual, what)                                                          \
  do {                                                                                                  \
    const Lookup e = (expected);                                                                        \
    const Lookup a = (actual);                                                                          \
    EXPECT_EQ(e.result, a.result) << what;                                                              \
    if (e.result == kErrNone) {                                                                         \
      EXPECT_EQ(e.text, a.text) << what;                                                                \
      EXPECT_EQ(e.language, a.language) << what;                                                        \
      EXPECT_EQ(e.flags, a.flags) << what;                                                              \
    }                                                                                                   \
  } while (false)

TEST_F(WorldNamesTest, PrimaryNamePrefersTheCurrentLanguageThenEnglish) {
  const struct {
    const char* locale;
    uint32_t id;
    Lookup expected;
  } cases[] = {
      {"fr", 1, {kErrNone, "Allemagne", kFrench, 0}},
      {"es", 1, {kErrNone, "Germany", kEnglish, 0}},
      {"en", 1, {kErrNone, "Germany", kEnglish, 0}},
      {"de", 1, {kErrNone, "Deutschland", kGerman, 0}},
      {"en", 2, {kErrNone, "D", kNeutral, 0}},
      {"en", 3, {kErrNone, "Erste", kGerman, 0}},
      {"en", 4, {kErrNone, "", kEnglish, 0}},
      {"es", 6, {kErrNone, "Espana", kSpanish, 0}},
      {"en", 6, {kErrNone, "Espagne", kFrench, 0}},
      {"en", 5, {kErrNotFound, "", 0, 0}},
      {"en", 7, {kErrNotFound, "", 0, 0}},
      {"en", 8, {kErrNotFound, "", 0, 0}},
      {"en", 0xFFFFFFFF, {kErrNotFound, "", 0, 0}},
  };
  WorldMapFile* map = Open<WorldMapFile>(Builder().Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  NamesReader reader;
  ASSERT_EQ(kErrNone, reader.Construct(map));
  for (const auto& c : cases) {
    SetLanguage(c.locale);
    EXPECT_LOOKUP(c.expected, Primary(&reader, c.id), c.locale << " " << c.id);
  }
}

TEST_F(WorldNamesTest, AbbreviationIsTheLanguageNeutralVariant) {
  const struct {
    uint32_t id;
    Lookup expected;
  } cases[] = {
      {2, {kErrNone, "D", kNeutral, 4}},
      {6, {kErrNone, "E", kNeutral, 4}},
      {1, {kErrNone, "Germany", kEnglish, 0}},  // none: the primary name
      {7, {kErrNotFound, "", 0, 0}},
  };
  WorldMapFile* map = Open<WorldMapFile>(Builder().Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  NamesReader reader;
  ASSERT_EQ(kErrNone, reader.Construct(map));
  for (const auto& c : cases) EXPECT_LOOKUP(c.expected, Abbreviation(&reader, c.id), c.id);
}

TEST_F(WorldNamesTest, ArrayEntriesOfAnyWidthUpTo32Bits) {
  for (uint8_t bits : {0, 12, 20, 31, 32, 33, 40}) {
    WorldMapBuilder builder = Builder();
    if (bits != 0) builder.SetNameEntryBits(bits);
    WorldMapFile* map = Open<WorldMapFile>(builder.Product());
    ASSERT_NE(nullptr, map);
    const ReleaseAtExit release_map(map);
    NamesReader reader;
    if (bits > 32) {
      EXPECT_EQ(kErrBadStream, reader.Construct(map)) << int{bits};
    } else {
      ASSERT_EQ(kErrNone, reader.Construct(map)) << int{bits};
      EXPECT_LOOKUP((Lookup{kErrNone, "Germany", kEnglish, 0}), Primary(&reader, 1), int{bits});
      EXPECT_LOOKUP((Lookup{kErrNone, "E", kNeutral, 4}), Abbreviation(&reader, 6), int{bits});
      EXPECT_LOOKUP((Lookup{kErrNotFound, "", 0, 0}), Primary(&reader, 7), int{bits});
    }
  }
}

TEST_F(WorldNamesTest, VariantLongerThanTheStoredLongestIsRefused) {
  // "Bavaria" fits 7 bytes; the French variant after it does not.
  WorldMapBuilder builder("world");
  builder.AddName(1, {{kGerman, "Bayern"}, {kEnglish, "Bavaria"}, {kFrench, "Baviere et plus encore"}})
      .SetMaxNameLength(7);
  WorldMapFile* map = Open<WorldMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  NamesReader reader;
  ASSERT_EQ(kErrNone, reader.Construct(map));
  SetLanguage("en");
  // The English variant ends the search before the long one is read.
  EXPECT_LOOKUP((Lookup{kErrNone, "Bavaria", kEnglish, 0}), Primary(&reader, 1), "en");
  SetLanguage("fr");
  EXPECT_LOOKUP((Lookup{kErrOverflow, "", 0, 0}), Primary(&reader, 1), "fr");
}

TEST_F(WorldNamesTest, VariantsOfNoBitsStillStepThroughTheLanguages) {
  // One delta and no characters: both codebooks hold one symbol, so every
  // variant takes no bits and only the running language moves.
  const struct {
    uint16_t delta;
    uint32_t count;
    const char* locale;
    uint16_t language;
  } cases[] = {
      {1, 40, "fr", kFrench},          // the 33rd variant
      {2, 70000, "fr", 2},             // odd codes never come: the first wins
      {3, 70000, "fr", kFrench},       // 3 x 11
      {0xFFFF, 70000, "en", kEnglish},   // after 65509 steps down
  };
  for (const auto& c : cases) {
    std::vector<NameVariant> variants;
    for (uint32_t i = 1; i <= c.count; ++i) variants.push_back({static_cast<uint16_t>(i * c.delta), ""});
    WorldMapBuilder builder("world");
    builder.AddName(1, variants).SetVariantGroups({20});
    WorldMapFile* map = Open<WorldMapFile>(builder.Product());
    ASSERT_NE(nullptr, map);
    const ReleaseAtExit release_map(map);
    NamesReader reader;
    ASSERT_EQ(kErrNone, reader.Construct(map));
    SetLanguage(c.locale);
    EXPECT_LOOKUP((Lookup{kErrNone, "", c.language, 0}), Primary(&reader, 1), c.delta);
  }
}

TEST_F(WorldNamesTest, HostileHeaders) {
  const struct {
    const char* name;
    uint32_t max_length;
    ErrorType construct;
  } cases[] = {
      {"a longest length whose buffer wraps 32 bits", 0xFFFFFFFF, kErrNoMemory},
      {"a longest length beyond the memory budget", 0x7FFFFFF0, kErrNoMemory},
  };
  for (const auto& c : cases) {
    WorldMapBuilder builder = Builder();
    builder.SetMaxNameLength(c.max_length);
    WorldMapFile* map = Open<WorldMapFile>(builder.Product());
    ASSERT_NE(nullptr, map);
    const ReleaseAtExit release_map(map);
    NamesReader reader;
    EXPECT_EQ(c.construct, reader.Construct(map)) << c.name;
  }
  NamesReader reader;
  EXPECT_EQ(kErrArgument, reader.Construct(nullptr));
}

TEST_F(WorldNamesTest, PointsCarryLevelClassPositionAndName) {
  WorldMapBuilder builder = Builder();
  builder.LayerAt(1).Grid(1000, 1000, 0, 0, 4, 4);
  builder.LayerAt(1)
      .AddPoint(1, 1, 0, 2, 1, {1100, 1200})
      .AddPoint(1, 1, 0, 2, 5, {1150, 1250})  // no name
      .AddPoint(1, 1, 0, 5, 6, {1300, 1300})  // same level: class continues
      .AddPoint(1, 1, 2, 1, 2, {1400, 1400})  // new level: class restarts
      .AddPoint(1, 1, 3, 0, 3, {1500, 1500});
  WorldMapFile* map = Open<WorldMapFile>(builder.Product());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  NamesReader names;
  ASSERT_EQ(kErrNone, names.Construct(map));
  WorldMapLayer::LeafList leaves;
  ASSERT_EQ(kErrNone, map->GetLeafSet(1, math::Aabb2D<int>(1500, 1500, 1500, 1500), &leaves));
  ASSERT_EQ(1u, leaves.Count());
  struct Seen {
    ErrorType result;
    uint32_t nameId;
    int32_t level, x, y;
    int pointClass;
    std::string text;
    bool operator==(const Seen& o) const {
      return result == o.result && nameId == o.nameId && level == o.level && x == o.x && y == o.y &&
             pointClass == o.pointClass && text == o.text;
    }
  };
  const struct {
    uint8_t mask;
    bool abbreviated;
    std::vector<Seen> seen;
  } cases[] = {
      {0xFF, false,
       {{kErrNone, 1, 0, 1100, 1200, 2, "Germany"},
        {kErrNotFound, 5, 0, 1150, 1250, 2, ""},
        {kErrNone, 6, 0, 1300, 1300, 5, "Espagne"},
        {kErrNone, 2, 2, 1400, 1400, 1, "D"},
        {kErrNone, 3, 3, 1500, 1500, 0, "Erste"}}},
      {0xFF, true,
       {{kErrNone, 1, 0, 1100, 1200, 2, "Germany"},
        {kErrNotFound, 5, 0, 1150, 1250, 2, ""},
        {kErrNone, 6, 0, 1300, 1300, 5, "E"},
        {kErrNone, 2, 2, 1400, 1400, 1, "D"},
        {kErrNone, 3, 3, 1500, 1500, 0, "Erste"}}},
      {4, false, {{kErrNone, 2, 2, 1400, 1400, 1, "D"}}},
      {1, false,
       {{kErrNone, 1, 0, 1100, 1200, 2, "Germany"},
        {kErrNotFound, 5, 0, 1150, 1250, 2, ""},
        {kErrNone, 6, 0, 1300, 1300, 5, "Espagne"}}},
      {2, false, {}},
  };
  for (const auto& c : cases) {
    world::worldmap::points::Iterator points;
    ASSERT_EQ(kErrNone, points.Construct(map->GetLayer(1), &names));
    ASSERT_EQ(kErrNone, points.Prepare(*leaves.begin()));
    ASSERT_EQ(kErrNone, points.Begin(c.mask, c.abbreviated));
    std::vector<Seen> seen;
    ErrorType result = kErrNone;
    for (int guard = 0; guard < 100; ++guard) {
      WorldNamedPoint point;
      result = points.Next(&point);
      if (result != kErrNone && result != kErrNotFound) break;
      EXPECT_EQ(1, point.layerId);
      seen.push_back({result, point.nameId, point.level, point.x, point.y, point.pointClass,
                      point.name.text.GetText() == nullptr ? "" : point.name.text.GetText()});
    }
    EXPECT_EQ(kErrIteratorEnd, result);
    EXPECT_TRUE(c.seen == seen) << "mask " << int{c.mask} << " abbreviated " << c.abbreviated << ": "
                                << seen.size() << " points";
  }
  {
    world::worldmap::points::Iterator points;
    EXPECT_EQ(kErrArgument, points.Construct(map->GetLayer(1), nullptr));
  }
}

}  // namespace
}  // namespace testing
}  // namespace map
}  // namespace libqeld
