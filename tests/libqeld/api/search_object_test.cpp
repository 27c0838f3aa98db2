// The "Search" object through the engine's C entry points: the filter
// object and the result-type letters, the output-format operations, the
// writers on results built in memory (their lines captured from the message
// function), and the handlers' refusals.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/api/search.h"
#include "libqeld/map/search_result.h"
#include "libqeld/search/poi_details.h"
#include "tests/libqeld/api/engine_fixture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/testkit/map/house_number_town.h"
#include "tools/formats/poi_resources_builder.h"
#include "tools/harness/search_replies.h"

namespace libqeld {
namespace api {
namespace {

using map::search::SearchResult;
using testing::Ask;
using testing::Drain;

// Gives an identifier's text by running its own Write, so the tests can build expected lines for
// identifiers whose numbers they did not set, such as that of a default house-number result.
std::string Written(const ItemIdentifier& id) {
  // A minimal output message that keeps its bytes in a string. PutChar reports kParseDone for each
  // byte, so a write can't fail for lack of room here.
  struct Capture : libcommon::parsing::BaseOutputMessage {
    int PutChar(char byte) override {
      text.push_back(byte);
      return libcommon::parsing::kParseDone;
    }
    uint32_t GetLength() const override { return static_cast<uint32_t>(text.size()); }
    std::string text;
  } capture;
  EXPECT_EQ(kErrNone, id.Write(&capture));
  return capture.text;
}

// ---------------------------------------------------------------------------
// The filter object and the letters (no engine needed).

class SearchFilterTest : public memory::testing::MemoryManagerFixture {
 protected:
  // The message is freed while the base fixture is still up. Left to the unique_ptr's destructor,
  // it would go after the base's TearDown.
  void TearDown() override {
    message_.reset();
    MemoryManagerFixture::TearDown();
  }
  // Puts the arguments behind a complete request head, because ParseFilters reads from a message
  // that has already been parsed up to its arguments. The result is ParseFilters' own error, and
  // `filters` may be partly filled when it is not kErrNone.
  ErrorType Parse(const std::string& arguments, proxy::SearchFilters* filters) {
    line_ = "1,Search.Start " + arguments;
    message_.reset(new InputMessage());
    message_->Parse(&line_[0], static_cast<uint32_t>(line_.size()));
    return Search::ParseFilters(message_.get(), filters);
  }
  // A member rather than a local: the message is parsed in place from this buffer, so the buffer
  // stays alive after Parse returns. It is declared before message_ and is therefore destroyed
  // after it.
  std::string line_;
  std::unique_ptr<InputMessage> message_;
};

// A record_type pair is letters plus a count. The letters become a mask that keys `windows`, and
// the masks are joined in `mask`: ["RL",10] and ["P",5] give the windows 0x3 and 0x80 and the mask
// 0x83. Letters already used by an earlier pair are refused, even when the key record_type itself
// is repeated.
TEST_F(SearchFilterTest, FilterObjects) {
  using Windows = std::map<uint32_t, uint32_t>;
  const struct {
    const char* arguments;
    ErrorType result;
    // Checked for failing cases too: pairs read before the error stay in the filters. With
    // ["RL",10] followed by ["L",5] the second pair clashes on L, yet mask 0x3 and window 10
    // remain.
    uint32_t mask;
    Windows windows;
    std::vector<uint32_t> countries;
    std::vector<uint32_t> categories;
    // Zero means the case names no street. When several streets are listed the last one counts, so
    // R1I2,R3I4 leaves element 4.
    uint64_t street;  // element id of the street filter
  } kCases[] = {
      {"{}", kErrNone, 0, {}, {}, {}, 0},
      {"{R}", kErrNone, 0, {}, {}, {}, 0},
      {" {\trecord_type : [ [\"RL\", 10] , [\"P\",5] ] }", kErrNone, 0x83, {{0x3, 10}, {0x80, 5}}, {}, {}, 0},
      {"{record_type:[[\"RL\",10],[\"L\",5]]}", kErrArgument, 0x3, {{0x3, 10}}, {}, {}, 0},
      {"{record_type:[[\"rl\",10]]}", kErrArgument, 0, {}, {}, {}, 0},
      {"{record_type:[[\"\",4]]}", kErrNone, 0, {{0, 4}}, {}, {}, 0},
      {"{ids:[R1I2,R3I4]}", kErrNone, 0, {}, {}, {}, 4},
      {"{ids:[C20,C33,T5]}", kErrNone, 0, {}, {20, 33}, {5}, 0},
      {"{ids:[H3I7S12]}", kErrArgument, 0, {}, {}, {}, 0},
      {"{ids:[C20],record_type:[[\"R\",3]]}", kErrNone, 1, {{1, 3}}, {20}, {}, 0},
      {"{record_type:[[\"R\",3]],ids:[C20]}", kErrNone, 1, {{1, 3}}, {20}, {}, 0},
      {"{record_type:[[\"R\",3]],record_type:[[\"L\",4]]}", kErrNone, 3, {{1, 3}, {2, 4}}, {}, {}, 0},
      {"{record_type:[[\"R\",3]],record_type:[[\"R\",4]]}", kErrArgument, 1, {{1, 3}}, {}, {}, 0},
      {"{nonsense:[]}", kErrArgument, 0, {}, {}, {}, 0},
      {"[", kErrEmpty, 0, {}, {}, {}, 0},
      {"{record_type:[[\"R\",3]]", kErrEmpty, 1, {{1, 3}}, {}, {}, 0},
      {"{record_type:[[\"R\",]]}", kErrEmpty, 0, {}, {}, {}, 0},
      {"{record_type:[[\"R,3]]}", kErrSyntax, 0, {}, {}, {}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    // A fresh object for each case, since ParseFilters leaves earlier values in place when it
    // fails.
    proxy::SearchFilters filters;
    EXPECT_EQ(c.result, Parse(c.arguments, &filters));
    EXPECT_EQ(c.mask, filters.mask);
    EXPECT_EQ(c.windows, filters.windows);
    EXPECT_EQ(c.countries, filters.countries);
    EXPECT_EQ(c.categories, filters.categories);
    if (c.street != 0) {
      // The map number is fixed here, so a new street case has to end with a street of map 3 or
      // this check needs its own column.
      EXPECT_EQ(3u, filters.street.GetMapId());
      EXPECT_EQ(c.street, filters.street.GetElementId());
    } else {
      // Unnamed identifiers keep the empty values.
      EXPECT_EQ(MapItemIdentifier::kNoMap, filters.street.GetMapId());
      EXPECT_EQ(0u, filters.street.GetElementId());
    }
    // No case names a state, so this holds throughout. The empty state has the element kNoElement,
    // whereas the empty street above has element 0.
    EXPECT_EQ(GenericMapItemIdentifier::kNoElement, filters.state.GetElementId());
  }
}

// Each letter adds one bit, so order and repetition don't matter: "RL" and "LR" both give 0x1 |
// 0x2 = 0x3, and "RR" stays 0x1. Reading stops at the first unknown letter and keeps the bits
// found so far, which is why "RxL" fails with 0x1 and without L's 0x2. Lower case is not accepted.
TEST_F(SearchFilterTest, ResultTypeLetters) {
  const struct {
    const char* letters;
    ErrorType result;
    uint32_t mask;
  } kCases[] = {
      {"", kErrNone, 0},
      {"RL", kErrNone, 0x3},
      {"LR", kErrNone, 0x3},
      {"RR", kErrNone, 0x1},
      {"ACGHLPRSTUWXZ", kErrNone, 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800 | 0x8000},
      {"RxL", kErrArgument, 0x1},
      {"E", kErrArgument, 0},
      {"r", kErrArgument, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.letters);
    // Starts with stray bits, so the test also shows that the mask is set from scratch, to 0 for
    // "" and for a refused first letter.
    uint32_t mask = 0xdead;
    EXPECT_EQ(c.result, Search::GetSearchResultTypeMask(libutils::VornString<>(c.letters), &mask));
    EXPECT_EQ(c.mask, mask);
  }
}

// ---------------------------------------------------------------------------
// The object in the engine.

class SearchObjectTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The cast gives null both when no object has this name and when the object is of another
    // class. The assertion then ends the set-up before a test can use the pointer.
    search_ = dynamic_cast<Search*>(root_->FindObject("Search"));
    ASSERT_NE(nullptr, search_);
  }
  // Order matters. The scripted searches are released first, because a test may leave them held,
  // as RemovingTheSearchedMap does or as a failed ASSERT would. The results are deleted next,
  // while the engine still exists, and the engine goes last.
  void TearDown() override {
    scripted_.Release();
    results_.clear();
    EngineFixture::TearDown();
  }

  // The result belongs to results_, and the returned pointer is good until TearDown. Callers must
  // not delete it. The arguments are passed by value to the constructor, and a failing Construct
  // is reported but still returns the object.
  template <class T, class... Args>
  T* Make(Args... args) {
    T* result = new T(args...);
    EXPECT_EQ(kErrNone, result->Construct());
    results_.emplace_back(result);
    return result;
  }
  // All streets made here lie in map 3, so Street(1, "A") has the identifier R3I1 that several
  // expected lines spell out.
  map::search::StreetSearchResult* Street(uint64_t element, const char* name) {
    auto* street = Make<map::search::StreetSearchResult>();
    street->SetMapId(3);
    street->SetElementId(element);
    street->streetName.text.Assign(name);
    return street;
  }
  // The line start of a data line about `result`.
  static std::string DataStart(uint32_t id, SearchResult* result, char marker) {
    // For id 7, Street(1, "Carrer") and the marker '+' this gives "7,D,R,+R3I1". The values follow
    // after another comma that the caller adds.
    return std::to_string(id) + ",D," + result->GetItemIdentifier()->GetTypeLetter() + "," + marker +
           Written(*result->GetItemIdentifier());
  }

  Search* search_ = nullptr;
  std::vector<std::unique_ptr<SearchResult>> results_;
  // Outlives the engine, which may hold it as its searches.
  harness::ScriptedSearch scripted_;
};

// The order of the calls matters to the expected lines: the first name of a state or country is
// written as the primary name and the second as the abbreviation. Because this is a separate
// function, a failing ASSERT leaves only the helper, and the calling test goes on.
void AddName(container::List<map::AreaSettlementName>* names, const char* text, uint16_t language) {
  map::AreaSettlementName name;
  name.text.Assign(text);
  name.language = language;
  ASSERT_EQ(kErrNone, names->PushBack(name));
}

// Every kind with every key it accepts, in the order the format names them.
TEST_F(SearchObjectTest, EveryKindWithEveryKey) {
  // `make` is a function so that the result is built inside the loop, after its format has been
  // accepted. `values` is the part of the line behind the identifier, without the comma before it
  // and the newline after it.
  struct Case {
    const char* format;
    std::function<SearchResult*()> make;
    std::string values;
  };
  const std::vector<Case> kCases = {
      {"R:[primary_name,language_code,road_type,have_house_numbers,shieldnum,postal_code,rank,distance,"
       "formated_area_address,area_address,area_id,point,formatted_address]",
       [&] {
         // The quotes in the name have to reach the line escaped by a backslash, since the value
         // itself is quoted.
         auto* street = Street(99, "Carrer \"Major\"");
         street->streetName.language = 5;
         street->streetName.referenceType = 3;
         street->streetName.abbreviation.Assign("CG-1");
         street->haveHouseNumbers = 1;
         street->postalcode.Assign("AD500");
         street->rank = 12;
         street->distance = 1.5f;
         // The street's own map completes the area identifier: map 3 and area 7 are written as
         // A3I7.
         street->areaId = 7;
         // With two names, formated_area_address lists both in this order, area_address is a list
         // holding the last one, and formatted_address is the last one as a plain string.
         AddName(&street->areaNames, "Andorra", 9);
         AddName(&street->areaNames, "Andorra la Vella", 9);
         return street;
       },
       "\"Carrer \\\"Major\\\"\",5,[3],yes,\"CG-1\",\"AD500\",12,1.5000000,[\"Andorra\",\"Andorra la Vella\"],"
       "[\"Andorra la Vella\"],A3I7,[C,0.0000000,0.0000000],\"Andorra la Vella\""},
      // No area: area 4294967295, an empty area address still a list.
      {"R:[area_id,area_address,formated_area_address,formatted_address]",
       [&] {
         auto* street = Street(1, "A");
         // The value is written as an unsigned 32-bit number, so -1 becomes 4294967295.
         street->areaId = -1;
         return street;
       },
       "A3I4294967295,[\"\"],[],\"\""},
      {"L:[primary_name,language_code]",
       [&] { return Make<map::search::AreaSettlementSearchResult>(map::search::kSearchResultSettlement); },
       ",65535"},
      {"A:[primary_name,language_code,abbreviation]",
       [&] {
         auto* area = Make<map::search::AreaSettlementSearchResult>(map::search::kSearchResultArea);
         // A single name serves as the primary name alone, so the abbreviation comes out as an
         // empty string.
         AddName(&area->names, "Escaldes", 9);
         return area;
       },
       "\"Escaldes\",9,\"\""},
      {"S:[abbreviation,primary_name]",
       [&] {
         auto* state = Make<map::search::AreaSettlementSearchResult>(map::search::kSearchResultState);
         AddName(&state->names, "Canillo", 9);
         // The format asks for the abbreviation first, so the second name precedes the first in
         // the line: the values follow the key list, not the order in which the names were added.
         AddName(&state->names, "CAN", 9);
         return state;
       },
       "\"CAN\",\"Canillo\""},
      {"C:[primary_name,language_code,abbreviation,have_states,have_postalcodes,have_house_numbers]",
       [&] {
         auto* country = Make<map::search::CountrySearchResult>();
         country->SetCountryId(20);
         AddName(&country->names, "Andorra", 9);
         AddName(&country->names, "AND", 9);
         // have_states is left untouched and is expected as "no", which shows that the three flags
         // are written independently.
         country->havePostalcodes = 1;
         country->haveHouseNumbers = 1;
         return country;
       },
       "\"Andorra\",9,\"AND\",no,yes,yes"},
      {"H:[primary_name,language_code,match_type,entry_point]",
       [&] {
         auto* house = Make<map::search::HouseNumberSearchResult>();
         house->houseNumber.text.Assign("12");
         house->houseNumber.language = 9;
         // Match type 1 is written as a word, not as a number. DefaultListAndUnwritableResults
         // below covers 2, which has a word, and 3, which has none.
         house->matchType = 1;
         return house;
       },
       "\"12\",9,\"partial_match\",[C,0.0000000,0.0000000]"},
      {"Z:[postal_code,primary_name,postal_name,language_code]",
       [&] {
         auto* postal = Make<map::search::PostalcodeSearchResult>();
         // The code answers both postal_code and primary_name here. The name of the place is given
         // by postal_name, and language_code is taken from that name.
         postal->postalcode.text.Assign("AD500");
         postal->postalName.text.Assign("Andorra la Vella");
         postal->postalName.language = 9;
         return postal;
       },
       "\"AD500\",\"AD500\",\"Andorra la Vella\",9"},
      {"P:[primary_name,language_code,category_id,poi_address_street,poi_address_house_number,poi_address_city,"
       "poi_address_postal_code,poi_address_state,poi_address_country]",
       [&] {
         auto* poi = Make<map::search::PoiSearchResult>();
         map::PoiName name;
         name.text.Assign("Museu");
         name.language = 9;
         EXPECT_EQ(kErrNone, poi->names.PushBack(name));
         // Points at the copy inside the list, not at the local `name`, which is gone when this
         // lambda returns. The entry has to stay in `names` as long as primaryName is used.
         poi->primaryName = &poi->names.First()->element;
         // Written as a category identifier, T42, rather than as a bare number.
         poi->categoryId = 42;
         poi->street.text.Assign("Carrer Major");
         poi->houseNumber.text.Assign("3");
         poi->city.text.Assign("Sant Julia");
         poi->postalcode.text.Assign("AD600");
         poi->state.text.Assign("Sant Julia de Loria");
         poi->country.text.Assign("Andorra");
         return poi;
       },
       "\"Museu\",9,T42,\"Carrer Major\",\"3\",\"Sant Julia\",\"AD600\",\"Sant Julia de Loria\",\"Andorra\""},
      {"G:[primary_name,rank]",
       [&] {
         auto* point = Make<map::search::APTGenericSearchResult>();
         point->name.text.Assign("Casa");
         return point;
       },
       "\"Casa\",0"},
      {"X:[primary_name,language_code,street_id]",
       [&] {
         auto* crossing = Make<map::search::CrossingSearchResult>();
         crossing->firstStreet.text.Assign("Avinguda");
         crossing->firstStreet.language = 9;
         // street_id is the identifier of the first road, R3I5, while the name and language come
         // from firstStreet, which is set separately.
         crossing->firstRoad.SetMapId(3);
         crossing->firstRoad.SetElementId(5);
         return crossing;
       },
       "\"Avinguda\",9,R3I5"},
      {"W:[primary_name]",
       [&] {
         auto* coordinate = Make<map::search::CoordinateSearchResult>();
         coordinate->name.text.Assign("1.5 42.5");
         return coordinate;
       },
       "\"1.5 42.5\""},
  };
  // The same id is used for the format request and for the data line that follows it. Counting up
  // from 100 ties a line to its case, so output left over from an earlier case would not match.
  uint32_t id = 100;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.format);
    // Formats add up over the loop because a request replaces only the kinds it names. The second
    // R case therefore overrides the first one's list.
    ASSERT_EQ(std::to_string(id) + ",S,kErrNone\n",
              Ask(std::to_string(id) + ",Search.SetOutputFormat {" + c.format + "}"));
    SearchResult* result = c.make();
    // The writer is called directly, without a search, so the line holds just the result built
    // above and Drain fetches it.
    ASSERT_EQ(kErrNone, search_->SendResult(id, result, Search::kSearchFormat));
    EXPECT_EQ(DataStart(id, result, '+') + "," + c.values + "\n", Drain());
    ++id;
  }
}

// A kind with no list writes its primary name and keeps that list; a list
// that names a key its kind cannot write makes the line unwritable.
TEST_F(SearchObjectTest, DefaultListAndUnwritableResults) {
  SearchResult* street = Street(1, "Carrer");
  // The reverse-geocoding format has no list for streets yet. The write itself stores the default
  // list there, as the check below shows, and the search format stays empty.
  ASSERT_EQ(kErrNone, search_->SendResult(7, street, Search::kReverseGeocodingFormat));
  EXPECT_EQ(DataStart(7, street, '+') + ",\"Carrer\"\n", Drain());
  EXPECT_EQ((Search::OutputFormat{{ItemIdentifier::kStreet, {"primary_name"}}}),
            search_->CopyOutputFormat(Search::kReverseGeocodingFormat));
  EXPECT_TRUE(search_->CopyOutputFormat(Search::kSearchFormat).empty());

  auto* house = Make<map::search::HouseNumberSearchResult>();
  // No word exists for match type 3. The failure shows up in the middle of the line, after the
  // primary name, so the empty Drain below proves that no partial line is sent.
  house->matchType = 3;
  ASSERT_EQ("8,S,kErrNone\n", Ask("8,Search.SetOutputFormat {H:[primary_name,match_type]}"));
  EXPECT_EQ(kErrArgument, search_->SendResult(9, house, Search::kSearchFormat));
  EXPECT_EQ("", Drain());
  // The same object can be written once its value is valid, so the refused attempt has left
  // nothing behind.
  house->matchType = 2;
  EXPECT_EQ(kErrNone, search_->SendResult(9, house, Search::kSearchFormat));
  EXPECT_EQ(DataStart(9, house, '+') + ",\"\",\"closest\"\n", Drain());
}

TEST_F(SearchObjectTest, EdgeResultsWriteTheirStreetsInBrackets) {
  auto* edge = Make<map::search::EdgeSearchResult>();
  // An edge without streets still writes its brackets, so the reader finds a value behind the
  // identifier.
  ASSERT_EQ(kErrNone, search_->SendResult(4, edge, Search::kSearchFormat));
  EXPECT_EQ(DataStart(4, edge, '+') + ",[]\n", Drain());
  // Made with plain new instead of Make, so results_ does not own it. An object from Make would be
  // deleted by the fixture whatever else happens to it.
  auto* first = new map::search::StreetSearchResult();
  ASSERT_EQ(kErrNone, first->Construct());
  first->SetMapId(3);
  first->SetElementId(1);
  first->streetName.text.Assign("A");
  ASSERT_EQ(kErrNone, edge->streets.PushBack(first));
  auto* second = new map::search::StreetSearchResult();
  ASSERT_EQ(kErrNone, second->Construct());
  second->SetMapId(3);
  second->SetElementId(2);
  // The name is left empty, so this street shows rank 6 next to "" and the first one shows rank 0
  // next to "A".
  second->rank = 6;
  ASSERT_EQ(kErrNone, edge->streets.PushBack(second));
  // The list set for R governs the streets inside the edge. There is no separate list for the edge
  // itself, and ValidationRefusesEdgeResults shows that one would be refused.
  ASSERT_EQ("5,S,kErrNone\n", Ask("5,Search.SetOutputFormat {R:[rank,primary_name]}"));
  ASSERT_EQ(kErrNone, search_->SendResult(6, edge, Search::kSearchFormat));
  // The streets stand side by side with no comma between their brackets, each starting with its
  // identifier and followed by the values in list order.
  EXPECT_EQ(DataStart(6, edge, '+') + ",[[R3I1,0,\"A\"][R3I2,6,\"\"]]\n", Drain());
}

TEST_F(SearchObjectTest, RanksRemovalsAndArrays) {
  SearchResult* street = Street(1, "A");
  street->rank = 12;
  auto* settlement = Make<map::search::AreaSettlementSearchResult>(map::search::kSearchResultSettlement);
  settlement->SetMapId(2);
  settlement->SetElementId(5);
  settlement->rank = 4;
  auto* house = Make<map::search::HouseNumberSearchResult>();
  Search::ResultList list;
  ASSERT_EQ(kErrNone, list.Construct());

  // Empty lists send nothing.
  EXPECT_EQ(kErrNone, search_->SendUpadteRank(3, list));
  EXPECT_EQ(kErrNone, search_->SendRemoveResult(3, list));
  EXPECT_EQ("", Drain());

  ASSERT_EQ(kErrNone, list.PushBack(street));
  ASSERT_EQ(kErrNone, list.PushBack(settlement));
  // All results share one line here, and each adds its letter, its identifier marked '*' and its
  // rank. The street gives "R,*R3I1,12" and the settlement "L,*L2I5,4".
  EXPECT_EQ(kErrNone, search_->SendUpadteRank(3, list));
  EXPECT_EQ("3,D,R,*R3I1,12,L,*L2I5,4\n", Drain());

  // Kinds 6 and 1: one line each, the street's first.
  Search::ResultList removed;
  ASSERT_EQ(kErrNone, removed.Construct());
  ASSERT_EQ(kErrNone, removed.PushBack(house));
  ASSERT_EQ(kErrNone, removed.PushBack(street));
  ASSERT_EQ(kErrNone, removed.PushBack(house));
  EXPECT_EQ(kErrNone, search_->SendRemoveResult(3, removed));
  // The house keeps its default identifier, so its text is taken from Written instead of being
  // spelled out.
  const std::string house_id = Written(*house->GetItemIdentifier());
  EXPECT_EQ("3,D,R,-R3I1\n3,D,H,-" + house_id + ",-" + house_id + "\n", Drain());

  // The array form is a status line, not a data line, and its entries carry no marker. With no
  // list set, the primary name is written: the street gives "A" in quotes, while the nameless
  // settlement has nothing behind its last comma.
  EXPECT_EQ(kErrNone, search_->SendResultsAsArrray(3, list, Search::kReverseGeocodingFormat));
  EXPECT_EQ("3,S,kErrNone [[R,R3I1,\"A\"],[L,L2I5,]]\n", Drain());
  list.Clear();
  // An empty list is still answered with "[]", unlike the rank and removal writers above, since
  // this line is the reply itself.
  EXPECT_EQ(kErrNone, search_->SendResultsAsArrray(3, list, Search::kReverseGeocodingFormat));
  EXPECT_EQ("3,S,kErrNone []\n", Drain());
}

TEST_F(SearchObjectTest, EndsOfARequest) {
  // The request number lies above 2147483647, so it must be kept and written as unsigned; as a
  // signed 32-bit value it would read -268435446.
  const struct {
    int kind;  // 0 done, 1 cancelled
    ErrorType status;
    // Used by the cancelled cases only. 1 is written as "Cancelled" and 2 as "MapRemoved", and
    // other values such as 0 and 3 fall back to "Unknown". The word does not depend on the status,
    // so an error can be combined with a reason.
    int32_t reason;
    const char* line;
  } kCases[] = {
      {0, kErrNone, 0, "4026531850,S,kErrNone Done\n"},
      {0, kErrSearchAlreadyRunning, 0, "4026531850,S,kErrSearchAlreadyRunning Done\n"},
      {1, kErrNone, 1, "4026531850,S,kErrNone Cancelled\n"},
      {1, kErrNoMemory, 2, "4026531850,S,kErrNoMemory MapRemoved\n"},
      {1, kErrNone, 0, "4026531850,S,kErrNone Unknown\n"},
      {1, kErrNone, 3, "4026531850,S,kErrNone Unknown\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    ErrorType sent = c.kind == 0 ? search_->SendDone(4026531850u, c.status)
                                 : search_->SendCancelled(4026531850u, c.status, c.reason);
    EXPECT_EQ(kErrNone, sent);
    EXPECT_EQ(c.line, Drain());
  }
  // The point goes out in the same [C,x,y] form as the coordinates in requests, with seven
  // decimals.
  EXPECT_EQ(kErrNone, search_->SendGeocodingPoint(5, map::units::Point2D{0, 0}));
  EXPECT_EQ("5,S,kErrNone [C,0.0000000,0.0000000]\n", Drain());
}

// Record 1 acts as a main category and other ids as its children; both have parent 1, which makes
// record 1 its own parent. The icon offset follows the id, 101 for 1 and 102 for 2, so the records
// can be told apart in a line.
resources::PoiCategoryResourceResult Category(uint32_t id) {
  resources::PoiCategoryResourceResult record;
  record.id = id;
  record.parentId = id == 1 ? 1 : 1;
  record.name.Assign(id == 1 ? "Tots" : "Museu");
  record.iconOffset = 100 + id;
  record.iconLength = 20;
  record.hasChildren = id == 1;
  record.hasVisibleChild = id == 1;
  record.isMain = id == 1;
  record.level = 3;
  // Set for all records, main or not. The zeros expected for record 2 therefore come from the
  // writer and not from missing data.
  record.disabledIconOffset = 300;
  record.disabledIconLength = 30;
  return record;
}

TEST_F(SearchObjectTest, PoiCategoryRecordsSevenALine) {
  Search::CategoryList records;
  ASSERT_EQ(kErrNone, records.Construct());
  // An empty list sends no data line, but the request is still closed.
  EXPECT_EQ(kErrNone, search_->SendPoiCategoryResourcesResults(2, records));
  EXPECT_EQ("2,S,kErrNone Done\n", Drain());

  ASSERT_EQ(kErrNone, records.PushBack(Category(1)));
  ASSERT_EQ(kErrNone, records.PushBack(Category(2)));
  EXPECT_EQ(kErrNone, search_->SendPoiCategoryResourcesResults(2, records));
  // A main category writes its disabled icon; another writes 0, 0.
  EXPECT_EQ(
      "2,D,T,+[[T1,T1,\"Tots\",101,20,yes,yes,yes,3,300,30],[T2,T1,\"Museu\",102,20,no,no,no,3,0,0]]\n"
      "2,S,kErrNone Done\n",
      Drain());

  // The counts sit around the limit of seven: 7 fills one line, 8 starts a second with a single
  // record, and 15 needs three lines. The records are identical, which also shows that duplicates
  // are not merged.
  for (const uint32_t count : {7u, 8u, 15u}) {
    SCOPED_TRACE(count);
    records.Clear();
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(kErrNone, records.PushBack(Category(2)));
    EXPECT_EQ(kErrNone, search_->SendPoiCategoryResourcesResults(2, records));
    std::vector<size_t> per_line;
    std::string lines = Drain();
    size_t start = 0;
    std::string last;
    while (start < lines.size()) {
      const size_t end = lines.find('\n', start);
      const std::string line = lines.substr(start, end - start);
      if (line.rfind("2,D,T,+[", 0) == 0) {
        size_t records_in_line = 0;
        // "[T" opens a record. The parent's identifier follows a comma and the list's own bracket
        // is followed by another bracket, so neither is counted.
        for (size_t at = line.find("[T"); at != std::string::npos; at = line.find("[T", at + 1)) ++records_in_line;
        per_line.push_back(records_in_line);
      }
      last = line;
      start = end + 1;
    }
    std::vector<size_t> expected;
    // Takes off up to seven at a time: 15 leaves 8, then 1, then 0, giving 7, 7, 1.
    for (uint32_t left = count; left > 0; left -= std::min(left, 7u)) expected.push_back(std::min(left, 7u));
    EXPECT_EQ(expected, per_line);
    EXPECT_EQ("2,S,kErrNone Done", last);
  }
}

TEST_F(SearchObjectTest, PoiDetailsTenFields) {
  search::PoiDetails details;
  ASSERT_EQ(kErrNone, details.Construct());
  map::PoiDetails& record = details.record;
  ASSERT_EQ(kErrNone, record.lists[0].PushBack(libutils::VornString<>("Obert \"sempre\"")));
  // lists[5] appears as the seventh field, not the sixth, because the chosen language text takes
  // the fifth place. With two entries it also shows how list items are separated.
  ASSERT_EQ(kErrNone, record.lists[5].PushBack(libutils::VornString<>("+376 1")));
  ASSERT_EQ(kErrNone, record.lists[5].PushBack(libutils::VornString<>("+376 2")));
  record.filePath.Assign("media.bin");
  // The pairs are written in this order, type before format. {1, 6} gives "Image","SVG ", where
  // the trailing space is part of the text, and {4, 7} gives "Icon","Unknown". The types 0 and 6
  // have no word of their own and are written as "Unknown".
  const struct {
    int32_t type;
    uint32_t format;
  } kMedia[] = {{1, 6}, {5, 1}, {6, 1}, {4, 7}, {0, 2}, {2, 3}};
  for (const auto& m : kMedia) {
    map::PoiMediaEntry entry;
    entry.type = m.type;
    entry.value = m.format;
    entry.fileOffset = 10;
    entry.size = 4;
    ASSERT_EQ(kErrNone, record.media.PushBack(entry));
  }
  ASSERT_EQ(kErrNone, details.categories.PushBack(Category(2)));
  // The line break has to be written as the two characters \n. A raw newline would end the reply
  // line in the middle of the address.
  details.address.Assign("Carrer Major 3\nAndorra");
  ASSERT_EQ(kErrNone, search_->SendPoiDetails(11, details));
  EXPECT_EQ(
      "11,S,kErrNone [\"Obert \\\"sempre\\\"\"],[],[],[],\"\",[],[\"+376 1\",\"+376 2\"],"
      "[[\"media.bin\",10,4,\"Image\",\"SVG \"],[\"media.bin\",10,4,\"Reserved\",\"\"],"
      "[\"media.bin\",10,4,\"Unknown\",\"\"],[\"media.bin\",10,4,\"Icon\",\"Unknown\"],"
      "[\"media.bin\",10,4,\"Unknown\",\"\"],[\"media.bin\",10,4,\"Video\",\"BMP\"]],"
      "[[T2,T1,\"Museu\",102,20,no,no,no,3,0,0]],\"Carrer Major 3\\nAndorra\"\n",
      Drain());
  // The chosen language entry is the fifth field.
  map::PoiLanguageText language;
  language.text.Assign("Museu d'art");
  record.selectedLanguageText = &language;
  ASSERT_EQ(kErrNone, search_->SendPoiDetails(12, details));
  // The surrounding empty lists are part of the search text, so the name is found only at its
  // proper place among the fields.
  EXPECT_NE(std::string::npos, Drain().find("[],[],[],\"Museu d'art\",[]"));
}

// The three format operations: what each argument answers and what it
// leaves in the formats.
TEST_F(SearchObjectTest, SetOutputFormat) {
  using Format = Search::OutputFormat;
  // The cases run one after another on the same object, so their order matters. Only the first
  // letter of a kind's name counts: "Rx" sets streets (1) and "Street" sets states (5). In the
  // repeated R of one request the later list wins.
  const struct {
    const char* argument;
    const char* reply;  // "" for none
    // A refused request changes nothing, not even for the kinds it names correctly: in the case
    // that pairs Z with a bad key for R, Z is not taken over either. Inserting a case means
    // adjusting this column in the rows below it.
    Format after;       // the search format afterwards
  } kCases[] = {
      {"{}", "kErrNone", {}},
      {"{R}", "kErrNone", {}},
      {"{Rx:[primary_name]}", "kErrNone", {{1, {"primary_name"}}}},
      {"{Street:[rank]}", "kErrNone", {{1, {"primary_name"}}, {5, {"rank"}}}},
      {"{R:[]}", "kErrEmpty", {{1, {"primary_name"}}, {5, {"rank"}}}},
      {"{Z:[postal_code],R:[primary_name,nonsense]}", "kErrArgument", {{1, {"primary_name"}}, {5, {"rank"}}}},
      {"{T:[primary_name]}", "kErrArgument", {{1, {"primary_name"}}, {5, {"rank"}}}},
      {"{U:[rank]}", "kErrArgument", {{1, {"primary_name"}}, {5, {"rank"}}}},
      {"{E:[rank]}", "kErrArgument", {{1, {"primary_name"}}, {5, {"rank"}}}},
      {"{L:[abbreviation]}", "kErrArgument", {{1, {"primary_name"}}, {5, {"rank"}}}},
      {"{Z:[postal_code,primary_name]}", "kErrNone",
       {{1, {"primary_name"}}, {5, {"rank"}}, {7, {"postal_code", "primary_name"}}}},
      {"{R:[rank],R:[rank,distance]}", "kErrNone",
       {{1, {"rank", "distance"}}, {5, {"rank"}}, {7, {"postal_code", "primary_name"}}}},
      {"{L:[primary_name]", "", {{1, {"rank", "distance"}}, {5, {"rank"}}, {7, {"postal_code", "primary_name"}}}},
      {"L:[primary_name]}", "", {{1, {"rank", "distance"}}, {5, {"rank"}}, {7, {"postal_code", "primary_name"}}}},
  };
  uint32_t id = 1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.argument);
    const std::string reply = Ask(std::to_string(id) + ",Search.SetOutputFormat " + c.argument);
    // An empty expected reply means that nothing at all is written, which is the case for objects
    // with a missing brace at either end.
    EXPECT_EQ(*c.reply == '\0' ? "" : std::to_string(id) + ",S," + c.reply + "\n", reply);
    EXPECT_EQ(c.after, search_->CopyOutputFormat(Search::kSearchFormat));
    ++id;
  }
  // The siblings replace only their own format.
  EXPECT_EQ("30,S,kErrNone\n", Ask("30,Search.ReverseGeocodingSetOutputFormat {H:[match_type]}"));
  EXPECT_EQ("31,S,kErrNone\n", Ask("31,Search.GetSetOutputFormat {C:[have_states]}"));
  EXPECT_EQ((Format{{6, {"match_type"}}}), search_->CopyOutputFormat(Search::kReverseGeocodingFormat));
  EXPECT_EQ((Format{{4, {"have_states"}}}), search_->CopyOutputFormat(Search::kLookupFormat));
  // Streets, states and postal codes, left from the cases above. The two sibling requests have
  // added nothing to the search format.
  EXPECT_EQ(3u, search_->CopyOutputFormat(Search::kSearchFormat).size());
}

TEST_F(SearchObjectTest, ValidationRefusesEdgeResults) {
  // Calls the check directly. In a request the letter E already fails with kErrArgument, as
  // SetOutputFormat shows, so this separate error for edges does not appear there.
  EXPECT_EQ(kErrNotSupported, Search::ValidateSetOutputFormat({{ItemIdentifier::kEdge, {"rank"}}}));
  EXPECT_EQ(kErrArgument, Search::ValidateSetOutputFormat({{ItemIdentifier::kPoiCategory, {"rank"}}}));
  EXPECT_EQ(kErrNone, Search::ValidateSetOutputFormat({{ItemIdentifier::kCoordinate, {"rank", "primary_name"}}}));
}

// Requests refused by their arguments (or by an idle engine), with the
// reply each gets; "" when none is written.
TEST_F(SearchObjectTest, RefusedRequests) {
  // Some rows are accepted requests, placed beside refused ones to mark the border: yes and no are
  // booleans but true is not, and the language-mode words are case-sensitive. All rows share one
  // engine without maps, so well-formed lookups end in kErrNotFound. A row that really started a
  // search would disturb the ones after it.
  const struct {
    const char* request;
    const char* reply;
  } kCases[] = {
      {"Start \"a\"", "kErrEmpty"},
      {"Start \"a\",{record_type:[[\"RL\",10],[\"L\",5]]}", "kErrArgument"},
      {"StartFullSearch \"a\",{ids:[H3I7S12]}", "kErrArgument"},
      {"Start \"a\",{record_type:[[\"R\",3]]", "kErrEmpty"},
      {"Update \"x\"", "kErrSearchNotStarted"},
      {"Update x", "kErrEmpty"},
      {"Stop", "kErrSearchNotRunning"},
      {"More \"R\"", ""},
      {"More \"Q\",5", ""},
      {"More \"R\",5", "kErrNotFound"},
      {"ListCountries", "kErrEmpty"},
      {"ListStates 5,R1I2", "kErrArgument"},
      {"ListStates 5", "kErrEmpty"},
      {"SetLocale \"xx\"", "kErrArgument"},
      {"SetLocale xx", "kErrEmpty"},
      {"SetAddressFormatLanguageCodeQuery \"usesystemlanguage\"", "kErrArgument"},
      {"SetAddressFormatLanguageCodeQuery \"UseSystemLanguage\"", "kErrNone"},
      {"SetAddressFormatLanguageCodeQuery \"UseAddressNameLanguage\"", "kErrNone"},
      {"UseSystemLanguageCodeForPoiName true", "kErrEmpty"},
      {"UseSystemLanguageCodeForPoiName no", "kErrNone"},
      {"UseSystemLanguageCodeForPoiName yes", "kErrNone"},
      {"UpdatePosition [L,R3I99]", "kErrNone"},
      {"UpdatePosition [C,1.5,42.5]", "kErrNone"},
      {"UpdatePosition [Q,1]", "kErrSyntax"},
      {"UpdatePosition [C,0,90]", "kErrOverflow"},
      {"GetPoiDetails R1I2,1", ""},
      {"GetPoiDetails P1I2", "kErrEmpty"},
      {"GetPoiDetails P1I2,32", "kErrNotFound"},
      {"GetPoiDetails P1I2,32,x", "kErrEmpty"},
      {"GetPoiCategoryResources 1,SPECIFIC_MAP,ALL,T5", "kErrArgument"},
      {"GetPoiCategoryResources 1,SPECIFIC_MAP,ALL,Q5", "kErrArgument"},
      {"GetPoiCategoryResources 1,EVERYTHING,ALL", "kErrArgument"},
      {"GetPoiCategoryResources 1,ALL_RESOURCES,SOME", "kErrArgument"},
      {"GetPoiCategoryResources 1,CHILDREN,ALL", "kErrEmpty"},
      {"GetPoiCategoryResources 1,MAIN_CATEGORIES,ALL,C20", "kErrNotFound"},
      {"PickIdAround [C,1.5,42.5],{record_type:\"R\"},\"a\",", "kErrEmpty"},
      {"PickIdAround [C,1.5,42.5],{record_type:\"R\"},\"a\",5,C3", "kErrArgument"},
      {"PickIdAround [C,1.5,42.5],{ids:\"R\"}", ""},
      {"PickIdAround [C,1.5,42.5],{record_type:\"R\"},\"a\",5,T3", "kErrNotFound"},
      {"PickIdAround [C,1.5,42.5],{record_type:\"R\"", ""},
      {"ReverseGeocoding [C,1.5,42.5],{record_type:\"R\"", ""},
      {"ReverseGeocoding [C,1.5,42.5],{record_type:\"q\"}", "kErrArgument"},
      {"ReverseGeocoding [C,1.5,42.5]{record_type:\"R\"}", "kErrEmpty"},
      {"ReverseGeocoding [C,1.5,42.5],record_type:\"R\"}", ""},
      {"ReverseGeocoding [C,1.5,42.5],{record_type:\"R\"}", "kErrReverseGeocodingNotPossible"},
      {"Geocoding {x:\"1\"}", "kErrArgument"},
      {"Geocoding {street_name:1}", "kErrEmpty"},
      {"Geocoding {street_name:\"Major\"", ""},
      {"Geocoding street_name:\"Major\"}", ""},
      {"Geocoding {}", "kErrGeocodingNotFound"},
      {"GetCountryFlag R1I2,1,2", ""},
      {"GetCountryFlag C20,1", "kErrEmpty"},
      {"GetCountryFlag C20,1,2", "kErrNotFound"},
      {"Get [R1I2", "kErrEmpty"},
      {"Get [R1I2],9", "kErrNotFound"},
      {"Get [T1]", "kErrNotSupported"},
      {"Get R1I2]", "kErrEmpty"},
      {"Nonsense", "kErrUnknownOperation"},
  };
  uint32_t id = 1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.request);
    // The request id grows with each row, so a late reply to an earlier row can't pass for the
    // current one.
    const std::string reply = Ask(std::to_string(id) + ",Search." + c.request);
    EXPECT_EQ(*c.reply == '\0' ? "" : std::to_string(id) + ",S," + c.reply + "\n", reply);
    ++id;
  }
  // An unanswered request leaves the object answering the next one.
  EXPECT_EQ("900,S,kErrArgument\n", Ask("900,Search.SetLocale \"xx\""));
}

// Lines collected from the message function until `done` holds for them
// (bounded: a missing line fails the test instead of hanging it).
std::vector<std::string> CollectUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                                      std::string pending = "", int milliseconds = 10000) {
  // `pending` carries text the caller already received plus the unfinished end of the last read,
  // so a line split over two reads is put together before it is stored. On timeout the lines found
  // so far are returned, and the caller's checks have to notice what is missing.
  std::vector<std::string> lines;
  // The limit counts polls of 5 ms: the default 10000 allows 2000 of them. The time spent inside
  // Drain comes on top.
  for (int i = 0; i < milliseconds / 5 && !done(lines); ++i) {
    pending += Drain();
    // Takes out all complete lines, also those behind the one that satisfies `done`, so a caller
    // sees everything that arrived in the same read.
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    if (!done(lines)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return lines;
}

// The lines of one request id.
std::vector<std::string> LinesOf(const std::vector<std::string>& lines, uint32_t id) {
  std::vector<std::string> out;
  // The comma belongs to the prefix. Without it, id 1 would also pick up the lines of requests 10
  // or 15.
  const std::string prefix = std::to_string(id) + ",";
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

// Tells the polling tests when a request has had its status line, whichever status it carries.
// Checks on the text or the number of lines are left to the caller.
bool Ended(const std::vector<std::string>& lines, uint32_t id) {
  for (const std::string& line : LinesOf(lines, id)) {
    if (line.find(",S,") != std::string::npos) return true;
  }
  return false;
}

// Writers on two threads while the message thread replaces the formats:
// every line carries the values of one whole key list, the old one or the
// new one.
TEST_F(SearchObjectTest, WritersSeeWholeFormatsWhileTheyAreReplaced) {
  SearchResult* street = Street(1, "A");
  street->rank = 7;
  const std::vector<std::string> formats = {"{R:[primary_name]}", "{R:[rank,primary_name,rank]}",
                                            "{R:[rank,rank,rank,rank,rank,rank]}"};
  // The entries match `formats` by index, and a key named twice is written twice:
  // rank,primary_name,rank gives 7,"A",7. A line that mixed two lists, such as 7,"A", matches none
  // of them. The first entry also covers writes made before any format is set, because the default
  // is the primary name alone.
  const std::vector<std::string> allowed = {DataStart(9, street, '+') + ",\"A\"",
                                            DataStart(9, street, '+') + ",7,\"A\",7",
                                            DataStart(9, street, '+') + ",7,7,7,7,7,7"};
  std::atomic<bool> done{false};
  // Counts completed writes across both threads, so the loop below can tell whether the writers
  // have had their turn.
  std::atomic<uint32_t> written{0};
  auto write = [&] {
    while (!done.load()) {
      EXPECT_EQ(kErrNone, search_->SendResult(9, street, Search::kSearchFormat));
      written.fetch_add(1);
    }
  };
  std::thread first(write);
  std::thread second(write);
  std::string replies;
  // Replacements go on until the writers have written while they ran: on a
  // busy machine the 200 requests can be over before a writer is scheduled.
  for (int i = 0; i < 200 || written.load() < 100; ++i) {
    // Ask returns whatever was captured meanwhile, so data lines from the writers are mixed in
    // with the replies and all of it is kept for the check.
    replies += Ask("1,Search.SetOutputFormat " + formats[i % formats.size()]);
  }
  done = true;
  first.join();
  second.join();
  // Collected after both joins, when no further line can be written. Draining earlier could miss
  // the last ones.
  replies += Drain();
  size_t lines = 0;
  for (size_t start = 0, end = 0; start < replies.size(); start = end + 1) {
    end = replies.find('\n', start);
    // Each captured line has to be complete, including the last. It also keeps the loop from
    // running on with an invalid position.
    ASSERT_NE(std::string::npos, end);
    const std::string line = replies.substr(start, end - start);
    if (line == "1,S,kErrNone") continue;
    EXPECT_NE(allowed.end(), std::find(allowed.begin(), allowed.end(), line)) << line;
    ++lines;
  }
  // Without this the test would pass even if no data line had been captured at all.
  EXPECT_GT(lines, 0u);
}

// A small RGB picture as PNG bytes (libpng).
std::vector<uint8_t> PngBytes(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The null checks must come first, because png_jmpbuf reads the struct. Libpng reports later
  // errors by jumping back to this setjmp, which then returns nonzero, so a failure anywhere below
  // ends in an empty vector.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // Sends the output to `out` instead of a file. Libpng calls the function repeatedly with pieces
  // of the stream, so it has to append.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(width * 3);
  for (uint32_t y = 0; y < height; ++y) {
    // Three bytes per pixel: red rises by 16 per column, green stays 0 and blue is 200. At the 16
    // columns of the flag the red value ends at 240, and a wider picture would wrap to 0 again.
    for (uint32_t x = 0; x < width; ++x) row[x * 3] = static_cast<uint8_t>(x * 16), row[x * 3 + 2] = 200;
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  // Frees both structs on the normal path as well. The bytes are already in `out` and do not
  // depend on them.
  png_destroy_write_struct(&png, &info);
  return out;
}

// A country's flag is found in the archive of its map: the reply names the
// file and the entry's place, whose bytes are the written PNG.
TEST_F(SearchObjectTest, CountryFlagFromTheMapFile) {
  const std::vector<uint8_t> flag = PngBytes(16, 11);
  ASSERT_FALSE(flag.empty());
  testkit::TownScenario town;
  formats::RoadMapBuilder map = testkit::HouseNumberTown(&town);
  // The entry's name carries the country and the size that the request below asks for: C620,16,11
  // has to lead to 620 and 16_11.
  map.SetEntry("flags/620/flag_16_11.png", flag);
  const std::string path = dir_ + "/town.map";
  ASSERT_TRUE(map.Product().WriteFile(path));
  ASSERT_EQ("1,S,kErrNone [kErrNone]\n", Ask("1,ProductRegistry.AddProducts [[\"town\",\"" + path + "\"]]"));

  const std::string reply = Ask("4026531850,Search.GetCountryFlag C620,16,11");
  const std::string head = "4026531850,S,kErrNone \"" + path + "\",";
  ASSERT_EQ(head, reply.substr(0, head.size())) << reply;
  // What is left is "<offset>,<size>" and the newline. The second stoull below stops at the
  // newline, so it need not be cut off.
  const std::string place = reply.substr(head.size());
  const size_t comma = place.find(',');
  ASSERT_NE(std::string::npos, comma);
  const uint64_t offset = std::stoull(place.substr(0, comma));
  const uint64_t size = std::stoull(place.substr(comma + 1));
  EXPECT_EQ('\n', reply.back());
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Has to hold before the iterators are formed, since a place beyond the end of the file would
  // make the range invalid.
  ASSERT_LE(offset + size, bytes.size());
  const std::vector<uint8_t> entry(bytes.begin() + offset, bytes.begin() + offset + size);
  EXPECT_EQ(flag, entry);
  // The entry's bytes are a PNG that pngcheck accepts.
  const std::string copy = dir_ + "/flag.png";
  // The temporary stream is closed at the end of this statement, so the file is fully written
  // before pngcheck opens it.
  std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(entry.data()),
                                              static_cast<std::streamsize>(entry.size()));
  // The test needs pngcheck on the path. A missing program gives a nonzero result and fails here
  // just like a bad file.
  EXPECT_EQ(0, std::system(("pngcheck -q " + copy + " > /dev/null").c_str()));

  // Width and height are not interchangeable, and no other size is offered instead: the swapped
  // 11,16 finds nothing, though a 16 by 11 flag exists.
  EXPECT_EQ("5,S,kErrNotFound\n", Ask("5,Search.GetCountryFlag C620,11,16"));
  EXPECT_EQ("6,S,kErrNotFound\n", Ask("6,Search.GetCountryFlag C40,16,11"));
}

// Fifteen categories of a POI-resource product: data lines of seven, seven
// and one record, then Done; every record's icon is the written one.
TEST_F(SearchObjectTest, PoiCategoryResourcesOfAProduct) {
  formats::PoiResourcesBuilder resources;
  std::vector<std::vector<uint8_t>> icons;
  for (uint32_t i = 1; i <= 15; ++i) {
    const std::string icon = "icon" + std::to_string(i) + ".png";
    resources.Category(0, 1, static_cast<uint8_t>(i), icon);
    resources.Name("en", i, "Category " + std::to_string(i));
    // The width equals the category's number, so all fifteen icons differ and a record pointing at
    // another category's icon would be caught. The disabled icon has the sides swapped for the
    // same reason.
    icons.push_back(PngBytes(i, 2));
    resources.Icon("ui", 32, icon, icons.back());
    resources.Icon("ui", 32, icon + "_disabled", PngBytes(2, i));
  }
  formats::AddressFormatsWriter formats;
  formats.Format(620, "por", "{ST}$");
  const std::string path = dir_ + "/resources.product";
  ASSERT_TRUE(resources.Formats(formats).Product("resources").WriteFile(path));
  ASSERT_EQ("1,S,kErrNone [kErrNone]\n",
            Ask("1,ProductRegistry.AddProducts [[\"resources\",\"" + path + "\"]]"));
  // Asks for 32, the number under which the icons were added above.
  const std::string replies = Ask("2,Search.GetPoiCategoryResources 32,ALL_RESOURCES,ALL");
  std::vector<std::string> lines;
  for (size_t start = 0, end = 0; start < replies.size(); start = end + 1) {
    end = replies.find('\n', start);
    ASSERT_NE(std::string::npos, end);
    lines.push_back(replies.substr(start, end - start));
  }
  // Fifteen records make three data lines, and the closing line is the fourth.
  ASSERT_EQ(4u, lines.size()) << replies;
  EXPECT_EQ("2,S,kErrNone Done", lines[3]);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<size_t> per_line;
  for (size_t l = 0; l < 3; ++l) {
    const std::string prefix = "2,D,T,+[";
    ASSERT_EQ(prefix, lines[l].substr(0, prefix.size()));
    size_t records = 0;
    for (size_t at = lines[l].find("[T"); at != std::string::npos; at = lines[l].find("[T", at + 1)) {
      // [T<id>,T<parent>,"<name>",<offset>,<size>,<flags>...]: no comma in
      // the names, so the fields split at every comma.
      std::vector<std::string> fields;
      // Cuts out the text between the brackets. `at` is the opening bracket, hence the start at at
      // + 1 and the 1 taken off the length.
      std::string record = lines[l].substr(at + 1, lines[l].find(']', at) - at - 1);
      // Runs once more after the last comma to take the final field. `comma` is then npos, which
      // ends the loop before the wrapped `from` is used.
      for (size_t from = 0, comma = 0; comma != std::string::npos; from = comma + 1) {
        comma = record.find(',', from);
        fields.push_back(record.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      }
      ASSERT_EQ(11u, fields.size()) << record;
      // Drops the leading T. The range checks below keep id - 1 a valid index into `icons`.
      const uint32_t id = static_cast<uint32_t>(std::stoul(fields[0].substr(1)));
      ASSERT_GE(id, 1u);
      ASSERT_LE(id, 15u);
      EXPECT_EQ(fields[0], fields[1]);  // main categories are their own parents
      EXPECT_EQ("\"Category " + std::to_string(id) + "\"", fields[2]);
      const uint64_t offset = std::stoull(fields[3]);
      const uint64_t size = std::stoull(fields[4]);
      ASSERT_LE(offset + size, bytes.size());
      EXPECT_EQ(icons[id - 1], std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + size));
      EXPECT_EQ("yes", fields[7]);
      ++records;
    }
    per_line.push_back(records);
  }
  EXPECT_EQ((std::vector<size_t>{7, 7, 1}), per_line);
}

// Searches held by a scripted backend: a second start is refused while the
// first runs, and a stop closes the running request, every queued one and
// itself with exactly one line each.
TEST_F(SearchObjectTest, BusyEngineAndStop) {
  harness::ScriptedSearch& scripted = scripted_;
  // Set before the backend is handed to the engine, so the first search is already held when it
  // starts.
  scripted.hold = true;
  search_->GetProxy()->GetEngine().SetSearches(&scripted);

  EXPECT_EQ("", Ask("1,Search.Start \"a\",{record_type:[[\"R\",5]]}"));
  // Waits until the search has reached the backend. The requests below are meant to meet a running
  // search, not one still on its way.
  ASSERT_TRUE(scripted.WaitStarted(1));
  EXPECT_EQ("2,S,kErrSearchAlreadyRunning\n", Ask("2,Search.Start \"b\",{}"));
  EXPECT_EQ("3,S,kErrSearchAlreadyRunning\n", Ask("3,Search.StartFullSearch \"b\",{}"));
  EXPECT_EQ("4,S,kErrSearchAlreadyRunning\n", Ask("4,Search.Geocoding {x:\"1\"}"));
  // Listing countries is not refused while a search runs. It is queued and stays silent for now,
  // which gives the stop something to cancel.
  EXPECT_EQ("", Ask("5,Search.ListCountries 5"));
  // The queued request is cancelled during the stop's call.
  std::vector<std::string> lines = CollectUntil(
      [](const std::vector<std::string>& l) { return Ended(l, 1) && Ended(l, 5) && Ended(l, 6); },
      Ask("6,Search.Stop"));
  EXPECT_EQ((std::vector<std::string>{"5,S,kErrNone Cancelled"}), LinesOf(lines, 5));
  EXPECT_EQ((std::vector<std::string>{"6,S,kErrNone"}), LinesOf(lines, 6));
  // How the running search ends depends on timing, so both words are accepted below, but it may
  // end only once.
  ASSERT_EQ(1u, LinesOf(lines, 1).size());
  const std::string first = LinesOf(lines, 1)[0];
  EXPECT_TRUE(first == "1,S,kErrNone Cancelled" || first == "1,S,kErrNone Done") << first;
  // Nothing more comes for the ended requests.
  lines = CollectUntil([](const std::vector<std::string>&) { return false; }, "", 200);
  EXPECT_TRUE(lines.empty());

  // Idle again: a stop has nothing to stop, an update nothing to update.
  for (int i = 0; i < 20000 && !search_->GetProxy()->IsIdle(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ("7,S,kErrSearchNotRunning\n", Ask("7,Search.Stop"));
  scripted.Release();
}

// An update sent right behind a stop finds no search to continue and ends
// with "Unknown"; every request still gets one final line.
TEST_F(SearchObjectTest, UpdateBehindAStop) {
  harness::ScriptedSearch& scripted = scripted_;
  scripted.hold = true;
  search_->GetProxy()->GetEngine().SetSearches(&scripted);
  EXPECT_EQ("", Ask("1,Search.Start \"a\",{record_type:[[\"R\",5]]}"));
  ASSERT_TRUE(scripted.WaitStarted(1));
  // Both replies are kept and joined in the order they were asked. Either call may also return
  // lines that belong to the other requests, and a dropped one would leave CollectUntil waiting
  // until its limit.
  const std::string stop = Ask("2,Search.Stop");
  const std::string update = Ask("3,Search.Update \"ab\"");
  std::vector<std::string> lines = CollectUntil(
      [](const std::vector<std::string>& l) { return Ended(l, 1) && Ended(l, 2) && Ended(l, 3); }, stop + update);
  // Only the number of lines is checked, because the text depends on how far the held search had
  // come when the stop arrived.
  EXPECT_EQ(1u, LinesOf(lines, 1).size());
  EXPECT_EQ((std::vector<std::string>{"2,S,kErrNone"}), LinesOf(lines, 2));
  // Queued behind the stop it finds no search to continue; had the stop
  // ended the search before it was asked, it is refused at once.
  ASSERT_EQ(1u, LinesOf(lines, 3).size());
  const std::string third = LinesOf(lines, 3)[0];
  EXPECT_TRUE(third == "3,S,kErrNone Unknown" || third == "3,S,kErrSearchNotStarted") << third;
  scripted.Release();
}

// Removing the searched map while a search runs: the queued request is
// closed "MapRemoved", the running one ends once, and the removal is
// answered.
TEST_F(SearchObjectTest, RemovingTheSearchedMap) {
  testkit::TownScenario town;
  const std::string path = dir_ + "/town.map";
  ASSERT_TRUE(testkit::HouseNumberTown(&town).Product().WriteFile(path));
  ASSERT_EQ("1,S,kErrNone [kErrNone]\n", Ask("1,ProductRegistry.AddProducts [[\"town\",\"" + path + "\"]]"));
  harness::ScriptedSearch& scripted = scripted_;
  scripted.hold = true;
  // The backend is exchanged after the map has been added and before the search starts, so this
  // search is held while its map is being removed.
  search_->GetProxy()->GetEngine().SetSearches(&scripted);
  EXPECT_EQ("", Ask("2,Search.Start \"Rua\",{record_type:[[\"R\",5]]}"));
  ASSERT_TRUE(scripted.WaitStarted(1));
  EXPECT_EQ("", Ask("3,Search.ListCountries 5"));
  // The removal's answer may come with the Ask itself or later from another thread. The Ask text
  // is therefore passed on as the first pending text, and the wait covers all three requests.
  std::vector<std::string> lines =
      CollectUntil([](const std::vector<std::string>& l) { return Ended(l, 2) && Ended(l, 3) && Ended(l, 4); },
                   Ask("4,ProductRegistry.RemoveProducts [\"town\"]"));
  EXPECT_EQ((std::vector<std::string>{"3,S,kErrNone MapRemoved"}), LinesOf(lines, 3));
  EXPECT_EQ(1u, LinesOf(lines, 2).size());
  // The reply is compared exactly, including its two spaces before the bracket. The reply to
  // AddProducts above has one.
  EXPECT_EQ((std::vector<std::string>{"4,S,kErrNone  [kErrNone]"}), LinesOf(lines, 4));
}

// On the test kit's town: a house-number search writes the search format's
// match words only, while "Get" of the same identifier keeps the lookup
// format.
TEST_F(SearchObjectTest, HouseNumbersBySearchAndByGetFormats) {
  testkit::TownScenario town;
  const std::string path = dir_ + "/town.map";
  ASSERT_TRUE(testkit::HouseNumberTown(&town).Product().WriteFile(path));
  ASSERT_EQ("1,S,kErrNone [kErrNone]\n", Ask("1,ProductRegistry.AddProducts [[\"town\",\"" + path + "\"]]"));
  // The two formats differ on purpose: one key for searches and two for "Get". If either operation
  // used the other's list, the number of values in its line would be wrong.
  ASSERT_EQ("2,S,kErrNone\n", Ask("2,Search.SetOutputFormat {H:[match_type]}"));
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Search.GetSetOutputFormat {H:[primary_name,match_type]}"));
  std::vector<std::string> lines =
      CollectUntil([](const std::vector<std::string>& l) { return Ended(l, 4); },
                   Ask("4,Search.Start \"1\",{ids:[R1I1],record_type:[[\"H\",5]]}"));
  // One house number and the closing line. The search is limited to street R1I1 and to the H kind.
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("4,S,kErrNone Done", lines[1]);
  const std::string prefix = "4,D,H,+";
  ASSERT_EQ(prefix, lines[0].substr(0, prefix.size()));
  // Starts behind the prefix, which contains commas itself. The next comma ends the identifier,
  // and the rest of the line holds the values.
  const size_t comma = lines[0].find(',', prefix.size());
  ASSERT_NE(std::string::npos, comma);
  const std::string house = lines[0].substr(prefix.size(), comma - prefix.size());
  EXPECT_EQ(",\"full_match\"", lines[0].substr(comma));
  lines = CollectUntil([](const std::vector<std::string>& l) { return Ended(l, 5); },
                       Ask("5,Search.Get [" + house + "]"));
  // The whole list is compared, so an extra line would fail too. The identifier cut from the
  // search result leads back to the same house, now with its name "1" before the match word, in
  // the order of the lookup format.
  EXPECT_EQ((std::vector<std::string>{"5,D,H,+" + house + ",\"1\",\"full_match\"", "5,S,kErrNone Done"}), lines);
}

}  // namespace
}  // namespace api
}  // namespace libqeld
