// Search hit records and result objects: their initial values, names and
// identifiers, construction through the memory manager with a spent
// budget, and the stop registry.
#include "libqeld/map/search_result.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/map/abstract_search_interface.h"
#include "libqeld/search/abstract_search_engine.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/heap_hoard.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace map {
namespace search {
namespace {

// Exercises hits and results in two steps: operator new with default field values, then Construct.
// One factory table serves two tests, which differ in the memory left: the first checks each
// class's fresh state, the second asks for the same classes again once the budget is spent. The
// other tests build objects on the stack and follow names, house-number text and area ids through
// them. The last one has no results at all and checks who is in the stop registry, and when.
class SearchResultsTest : public memory::testing::MemoryManagerFixture {};

AreaSettlementName Named(const char* text) {
  AreaSettlementName name;
  name.text.Assign(text);
  name.language = 1;
  return name;
}

TEST_F(SearchResultsTest, FreshHitRecords) {
  BaseSearchResult base;
  EXPECT_EQ(0u, base.id);
  EXPECT_EQ(kSearchResultNone, base.type);
  EXPECT_EQ(-1, base.areaId);
  // 22 one bits (4194303), so a comparison with 0xFFFFFFFF would not recognise an unset leaf.
  EXPECT_EQ(0x3FFFFFu, base.leafId);
  EXPECT_EQ(0xFFFF, base.languageCode);
  CrossingBaseSearchResult crossing;
  // All 64 bits are set except bit 31, so this differs from a plain 64-bit -1.
  EXPECT_EQ(0xFFFFFFFF7FFFFFFFull, crossing.edgeId);
  EXPECT_EQ(-1, crossing.otherStreet.areaId);
  EXPECT_EQ(-1, crossing.postalcodeId);
  HouseNumberBaseSearchResult house;
  EXPECT_EQ(-1.0f, house.fraction);
}

// Every class made and freed through the manager, by factory.
const std::vector<std::pair<const char*, std::function<SearchResult*()>>>& Factories() {
  // Built on the first call and then shared. The lambdas delay creation, so each call yields a new
  // object that the caller must delete. The order matters: FreshResultsOfEveryClass pairs the
  // entries with its own array by position.
  static const std::vector<std::pair<const char*, std::function<SearchResult*()>>> factories = {
      {"country", [] { return new CountrySearchResult(); }},
      {"settlement", [] { return new AreaSettlementSearchResult(kSearchResultSettlement); }},
      {"area", [] { return new AreaSettlementSearchResult(kSearchResultArea); }},
      {"state", [] { return new AreaSettlementSearchResult(kSearchResultState); }},
      {"street", [] { return new StreetSearchResult(); }},
      {"postal code", [] { return new PostalcodeSearchResult(); }},
      {"crossing", [] { return new CrossingSearchResult(); }},
      {"edge", [] { return new EdgeSearchResult(); }},
      {"coordinate", [] { return new CoordinateSearchResult(); }},
      {"house number", [] { return new HouseNumberSearchResult(); }},
      {"generic house number", [] { return new APTGenericHouseNumberSearchResult(); }},
  };
  return factories;
}

TEST_F(SearchResultsTest, FreshResultsOfEveryClass) {
  // One entry per factory, in the same order; a new factory needs its number here too. Settlement,
  // area and state (2, 3, 5) share one class and differ by constructor argument, while both
  // house-number classes report 6.
  const uint32_t types[] = {4, 2, 3, 5, 1, 7, 12, 13, 16, 6, 6};
  size_t i = 0;
  for (const auto& factory : Factories()) {
    SCOPED_TRACE(factory.first);
    SearchResult* result = factory.second();
    ASSERT_NE(nullptr, result);
    ASSERT_EQ(kErrNone, result->Construct());
    EXPECT_EQ(types[i++], *result->GetIdentifierType());
    EXPECT_EQ(1023u, *result->GetIdentifierMapId());
    EXPECT_EQ(0u, result->rank);
    // Zero, unlike the -1 of a fresh BaseSearchResult.
    EXPECT_EQ(0, result->areaId);
    EXPECT_EQ(15, result->displayClass);
    EXPECT_TRUE(result->areaNames.IsEmpty());
    // The cast gives null for an identifier of another kind, which skips the element check.
    // Coordinates are left out by type.
    auto* generic = dynamic_cast<api::GenericMapItemIdentifier*>(result->GetItemIdentifier());
    if (generic != nullptr && *result->GetIdentifierType() != kSearchResultCoordinate) {
      EXPECT_EQ(0xFFFFFFFFull, generic->GetElementId());
    }
    AbstractName* name = result->GetName();
    if (name != nullptr) {
      EXPECT_EQ(AbstractName::kNoLanguage, name->language);
      EXPECT_EQ(15, name->rank);
    }
    // Deletes through the base pointer, so SearchResult needs a virtual destructor.
    delete result;
  }
}

TEST_F(SearchResultsTest, PrimaryNamesAndMatchScores) {
  CountrySearchResult country;
  ASSERT_EQ(kErrNone, country.Construct());
  EXPECT_EQ(nullptr, country.GetPrimaryName());
  EXPECT_EQ(nullptr, country.abbreviation);
  country.names.PushBack(Named("Austria"));
  EXPECT_STREQ("Austria", country.GetPrimaryName()->text.GetText());
  EXPECT_EQ(nullptr, country.abbreviation);
  country.names.PushBack(Named("AT"));
  // The only name lookup between adding "AT" and reading the abbreviation, so keep it ahead of
  // that check. The second name becomes the abbreviation; with one name it stayed null.
  EXPECT_EQ(country.GetName(), country.primaryName);
  EXPECT_STREQ("AT", country.abbreviation->text.GetText());
  SetPrimaryNameMatchScore(&country, 0);
  EXPECT_EQ(0, country.primaryName->rank);

  AreaSettlementSearchResult area(kSearchResultArea);
  ASSERT_EQ(kErrNone, area.Construct());
  area.names.PushBack(Named("Tyrol"));
  EXPECT_STREQ("Tyrol", area.GetName()->text.GetText());
  EXPECT_EQ(nullptr, area.abbreviation);

  EdgeSearchResult edge;
  ASSERT_EQ(kErrNone, edge.Construct());
  EXPECT_EQ(nullptr, edge.GetPrimaryName());
  EXPECT_EQ(nullptr, edge.GetName());
  // The edge has no primary name, so the call has to accept that and change nothing; getting past
  // it is the test.
  SetPrimaryNameMatchScore(&edge, 3);
  StreetSearchResult* street = new StreetSearchResult();
  ASSERT_NE(nullptr, street);
  ASSERT_EQ(kErrNone, street->Construct());
  ASSERT_EQ(kErrNone, edge.streets.PushBack(street));  // freed with the edge

  // Neither house-number object is constructed here: kind, self reference and text have to work
  // without Construct.
  APTGenericHouseNumberSearchResult generic;
  EXPECT_EQ(3u, generic.GetHouseNumberKind());
  EXPECT_EQ(&generic, generic.GetHouseNumberResult());
  HouseNumberSearchResult house;
  EXPECT_EQ(1u, house.GetHouseNumberKind());
  house.SetHouseNumberKind(kHouseNumberStandardPoint);
  EXPECT_EQ(2u, house.GetHouseNumberKind());
  libutils::VornString<> text("12a");
  ASSERT_EQ(kErrNone, SetHouseNumberText(&house, text, 4));
  EXPECT_STREQ("12a", house.GetName()->text.GetText());
  EXPECT_EQ(4, house.GetName()->rank);
  // Source and destination are the same text. A setter that cleared its target before copying
  // would lose "12a".
  ASSERT_EQ(kErrNone, SetHouseNumberText(&house, house.houseNumber.text, 5));
  EXPECT_STREQ("12a", house.GetName()->text.GetText());
}

TEST_F(SearchResultsTest, AreaIdentifierOfTheResultsArea) {
  StreetSearchResult street;
  ASSERT_EQ(kErrNone, street.Construct());
  street.SetMapId(12);
  street.areaId = -1;
  api::GenericMapItemIdentifier area = GetAreaIdentifier(&street);
  // The signed -1 becomes 4294967295: it is widened as an unsigned 32-bit value, not sign-extended
  // to 64 bits.
  EXPECT_EQ(4294967295ull, area.GetElementId());
  EXPECT_EQ(12u, area.GetMapId());
  EXPECT_EQ(api::ItemIdentifier::kArea, area.GetType());
  street.areaId = 77;
  EXPECT_EQ(77u, GetAreaIdentifier(&street).GetElementId());
}

class SpentBudgetTest : public memory::testing::MemoryManagerFixture {
 protected:
  SpentBudgetTest() : MemoryManagerFixture(1, 1024) {}
};

// A spent budget refuses every result object (the creator reports
// kErrNoMemory); objects made before keep working and are freed whole.
TEST_F(SpentBudgetTest, NoMemoryForResultObjects) {
  for (const auto& factory : Factories()) {
    SCOPED_TRACE(factory.first);
    // A new capture for each class, so that one class's kErrNoMemory message cannot satisfy the
    // check for the next.
    platform::android::LogCapture capture;
    SearchResult* early = factory.second();
    ASSERT_NE(nullptr, early);
    {
      // Starts after the early object exists and ends with this block, because the next factory
      // needs memory again.
      memory::testing::HeapHoard hoard(manager());
      // The result classes report a refused allocation as null, where the standard operator new
      // would throw.
      EXPECT_EQ(nullptr, factory.second());
      EXPECT_NE(std::string::npos, capture.Texts().find("kErrNoMemory")) << capture.Texts();
      // Construct has to succeed with the budget spent, so it may not depend on a further grant
      // from the manager.
      EXPECT_EQ(kErrNone, early->Construct());
    }
    delete early;
  }
}

// A hit receiver that only counts; stoppable through the registry.
class CountingInterface : public AbstractSearchInterface {
 public:
  ErrorType ProcessResult(const BaseSearchResult*) override { return kErrNone; }
};

TEST_F(SearchResultsTest, StopRegistryReachesRegisteredInterfaces) {
  // Declared outside the block below, so it outlives both interfaces and can be asked for its
  // count after they are gone.
  libqeld::search::AbstractSearchEngine engine;
  ASSERT_EQ(kErrNone, engine.Construct());
  engine.StopAllSearches();  // empty: nothing
  {
    CountingInterface a;
    CountingInterface b;
    ASSERT_EQ(kErrNone, a.RegisterStopSearch(&engine));
    // Registering the same interface again succeeds but adds no second entry: the count stays 1.
    ASSERT_EQ(kErrNone, a.RegisterStopSearch(&engine));
    EXPECT_EQ(1u, engine.GetRegisteredCount());
    std::thread stopper([&engine] { engine.StopAllSearches(); });
    // The join comes before the flags are read, so the stop has finished by then. Only a is
    // registered, so b stays unstopped.
    stopper.join();
    EXPECT_TRUE(a.IsStopped());
    EXPECT_FALSE(b.IsStopped());
    EXPECT_EQ(kErrNone, a.UnregisterStopSearch());
    EXPECT_EQ(0u, engine.GetRegisteredCount());
    // Left registered on purpose: b's destructor has to take the count from 1 back to 0.
    ASSERT_EQ(kErrNone, b.RegisterStopSearch(&engine));
    EXPECT_EQ(1u, engine.GetRegisteredCount());
  }
  // Destroyed interfaces left the registry.
  EXPECT_EQ(0u, engine.GetRegisteredCount());
}

}  // namespace
}  // namespace search
}  // namespace map
}  // namespace libqeld
