// Writes the seed corpus of street_names_fuzz: road maps of the test kit's
// builder with strand sections, a word dictionary with word references,
// street names and area and settlement names.
#include <cctype>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/formats/road_map_builder.h"
#include "tools/formats/street_data_writer.h"

namespace {

// Works byte by byte; the cast to unsigned char is needed because std::tolower is undefined for
// negative values other than EOF.
std::string Lower(const std::string& word) {
  std::string out = word;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The product writes its own file, so SeedWritten gets that result and the path instead of bytes.
bool Write(const std::string& dir, const std::string& name, const formats::RoadMapBuilder& builder) {
  const std::string path = dir + "/" + name + ".epa";
  return fuzz::SeedWritten(builder.Product().WriteFile(path), path);
}

bool WriteSeeds(const std::string& dir) {
  formats::RoadMapBuilder builder("streets");
  formats::StrandsWriter strands;
  formats::StrandLeafModel leaf;
  leaf.area_lists = {{{5, 3}, {2, 1}, {3, 2}}, {{1, 3}}};
  leaf.strands = {{{0, 4, 3}, 1}, {{}, 0}, {{2}, 0}};
  leaf.edges = {2, 0, 1, 0, 3};
  // Both leaves lie within the six, 0 to 5, that the fuzz target walks.
  strands.leaves[1] = leaf;
  strands.leaves[3] = leaf;
  strands.Apply(&builder);

  formats::WordDictionaryWriter words;
  words.words = {"Saint", "-", "Jean", "A", "B", "rua", "Augusta", "avenida", "av"};
  // Sorting must precede the Id calls below, so that the ids refer to the final word order.
  formats::SortByFoldedCodePoints(&words.words, Lower);
  formats::WordReferenceModel avenida;
  avenida.flags = 0x18;
  avenida.full_form = static_cast<uint32_t>(words.Id("avenida"));
  avenida.abbreviation = static_cast<uint32_t>(words.Id("av"));
  // Keyed by the full form's id, so the entry for "avenida" leads to "av".
  words.references[avenida.full_form] = avenida;
  words.Apply(&builder);
  auto id = [&words](const char* word) { return static_cast<uint32_t>(words.Id(word)); };

  formats::StreetNamesWriter streets;
  // The hyphen is a word of its own, making "Saint-Jean" three ids. Only the last name fills its
  // final list, the shortened "av Augusta".
  streets.names = {{0, 27, {id("rua"), id("Augusta")}, 0, {}},
                   {0x9, 1, {id("Saint"), id("-"), id("Jean")}, 4, {}},
                   {0x1, 27, {id("avenida"), id("Augusta")}, 7, {id("av"), id("Augusta")}}};
  streets.Apply(&builder);

  formats::AreaSettlementNamesWriter areas;
  areas.area_count = 3;
  areas.settlement_count = 2;
  // Id 1 gets two names and id 3 one; the target asks for ids 0 to 23, so it also meets ids given
  // none here.
  areas.names[1] = {{4, 1, {id("A")}}, {0, 27, {id("Saint"), id("-"), id("Jean")}}};
  areas.names[3] = {{0, 3, {id("B")}}};
  areas.Apply(&builder);
  return Write(dir, "streets", builder);
}

}  // namespace

FUZZ_SEED_WRITER(street_names_fuzz, WriteSeeds)
