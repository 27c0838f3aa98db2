// Writes the seed corpus of item_identifier_fuzz: tokens written by the
// identifiers themselves, locations, and tokens that once went wrong.
#include <string>
#include <vector>

#include "fuzz/engine_memory.h"
#include "fuzz/seed_corpus.h"
#include "libqeld/api/coordinate_item_identifier.h"
#include "tools/harness/text_output.h"
#include "libqeld/api/country_item_identifier.h"
#include "libqeld/api/crossing_item_identifier.h"
#include "libqeld/api/edge_item_identifier.h"
#include "libqeld/api/house_number_item_identifier.h"
#include "libqeld/api/poi_category_identifier.h"
#include "libqeld/api/route_instruction_item_identifier.h"
#include "libqeld/memory/memory_manager.h"

namespace {

using namespace libqeld::api;

using harness::TextOutput;

// Uses the identifier's own Write, so the seeds follow the token format if that changes.
std::string Token(const ItemIdentifier& id) {
  TextOutput out;
  id.Write(&out);
  return out.text;
}

bool WriteSeeds(const std::string& dir) {
  fuzz::StartEngineMemory();
  // Bare tokens without a command: the fuzz target itself puts "1,X.Op " in front before parsing.
  std::vector<std::string> tokens;
  GenericMapItemIdentifier road(ItemIdentifier::kStreet);
  road.SetMapId(3);
  road.SetElementId(4711);
  tokens.push_back(Token(road));
  tokens.push_back(Token(AptGenericItemIdentifier()));
  tokens.push_back(Token(MapItemIdentifier()));
  CountryItemIdentifier country;
  country.SetCountryId(40);
  tokens.push_back(Token(country));
  CoordinateItemIdentifier coordinate;
  // Both values are exact in binary, as are the positions 0.25 and 0.5 below, so no rounding
  // enters the floats.
  coordinate.SetCoordinate(-9.5f, 38.25f);
  tokens.push_back(Token(coordinate));
  EdgeItemIdentifier edge;
  edge.SetPosition(0.25f);
  edge.SetSide(2);
  tokens.push_back(Token(edge));
  CrossingItemIdentifier crossing;
  crossing.firstRoad.SetElementId(7);
  tokens.push_back(Token(crossing));
  // The other fields stay equal, so these three tokens differ only through the kind.
  for (uint32_t kind : {1u, 2u, 3u}) {
    HouseNumberItemIdentifier house;
    house.SetHouseNumberKind(kind);
    house.SetHouseNumber(12);
    house.SetFlags(0x2C);
    house.SetPosition(0.5f);
    tokens.push_back(Token(house));
  }
  tokens.push_back(Token(RouteInstructionItemIdentifier()));
  tokens.push_back(Token(PoiCategoryIdentifier()));
  // Written by hand, so these texts need not be ones that an identifier would produce.
  tokens.push_back("[C,9.5,38.25]");
  tokens.push_back("[L,R3I99]");
  // Regression: a decimal that wraps to INT64_MIN behind a negating letter.
  tokens.push_back(
      "WW95000000000000000000000000000000000000000000000000000000000000000"
      "\xce\xc7\xcb\xcb\xc9\xc8\xcb\xd7"
      "00N38250000");
  // The number is 2^63, one more than INT64_MAX; as a signed 64-bit value only its negative fits.
  tokens.push_back("WW9223372036854775808N0");
  bool ok = true;
  // Files are named by position, token0 to token15, so a token inserted in the middle renames
  // those after it. The write stands before "&& ok" so that one failure does not skip the rest.
  for (size_t i = 0; i < tokens.size(); ++i) {
    ok = fuzz::WriteSeed(dir + "/token" + std::to_string(i), tokens[i]) && ok;
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(item_identifier_fuzz, WriteSeeds)
