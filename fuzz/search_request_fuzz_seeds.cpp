// Writes the seed corpus of search_request_fuzz: the arguments of every
// operation of the search object (each line becomes "<n>,Search.<line>"),
// filter objects, the three format operations and broken lines. The town
// the target loads lies near 0.0017 east, 0.0013 north.
#include <string>

#include "fuzz/seed_corpus.h"

namespace {

// Stores each entry of a fixed table as its own file in the corpus directory, named by position
// from lines_0 to lines_12. An entry holds several newline-ended commands, so one seed carries a
// whole sequence, with valid and broken lines side by side. The macro at the end registers the
// function under the target's name, which is how the seed program finds it.
bool WriteSeeds(const std::string& dir) {
  // Neighbouring literals join into one seed until a comma, so a lost comma merges two files. An
  // entry added in the middle renumbers all later files.
  const char* kLines[] = {
      "SetOutputFormat {R:[primary_name,rank,road_type,area_address,area_id,point],H:[match_type,entry_point]}\n"
      "Start \"Rua\",{record_type:[[\"RL\",3],[\"H\",2]]}\nUpdate \"Rua A\"\nMore \"LR\",2\nStop\n",
      "ReverseGeocodingSetOutputFormat {R:[formated_area_address,formatted_address,distance],C:[have_states]}\n"
      "GetSetOutputFormat {Z:[postal_code,primary_name],L:[language_code]}\n",
      "SetOutputFormat {}\nSetOutputFormat {R}\nSetOutputFormat {R:[]}\nSetOutputFormat {R:[rank,nonsense]}\n"
      "SetOutputFormat {T:[rank]}\nSetOutputFormat {L:[primary_name]\n",
      "StartFullSearch \"Augusta\",{ids:[R1I3,C620,T5],record_type:[[\"R\",5]]}\n"
      "StartNearBySearch \"Rua\",{ids:[T1],record_type:[[\"P\",5]]}\nStop\n",
      "Start \"x\",{record_type:[[\"RL\",10],[\"L\",5]]}\nStart \"x\",{ids:[H3I7S12]}\nStart \"x\",{nonsense:1}\n",
      "ListCountries 5\nListStates 5,C620\nListStates 5,R1I2\n",
      "SetLocale \"pt_PT\"\nSetLocale \"xx\"\nSetAddressFormatLanguageCodeQuery \"UseSystemLanguage\"\n"
      "UseSystemLanguageCodeForPoiName yes\nUseSystemLanguageCodeForPoiName true\n",
      "UpdatePosition [C,0.0017,0.0013]\nUpdatePosition [L,R3I99]\nUpdatePosition [C,0,90]\n",
      "ReverseGeocoding [C,0.0017166,0.0012874],{record_type:\"HRLAZSC\"}\n"
      "PickIdAround [C,0.0017,0.0013],{record_type:\"R\"},\"a\",5,T3\nPickIdAround [C,0,0],{record_type:\"R\"},\"a\",\n",
      "Geocoding {street_name:\"Rua Augusta\",city_name:\"Lisboa\",police_number:\"12\"}\nGeocoding {x:\"1\"}\n",
      "GetPoiCategoryResources 32,SPECIFIC_MAP,ALL,C620\nGetPoiCategoryResources 32,CHILDREN,VISIBLE,T1\n"
      "GetPoiCategoryResources 32,MAIN_CATEGORIES,INVISIBLE,C1\n",
      "GetPoiDetails P1I2,32,9\nGetPoiDetails R1I2,32\nGet [R1I3,H3I7S12,C620],9\nGetCountryFlag C620,16,11\n",
      "Start \"\\\"\\\\\",{record_type:[[\"\",0]]}\nMore \"\",0\nUpdate \"\"\n",
  };
  bool ok = true;
  int index = 0;
  // The write stands left of &&, so a failed seed does not stop the later ones, yet the result
  // stays false.
  for (const char* line : kLines) ok = fuzz::WriteSeed(dir + "/lines_" + std::to_string(index++), line) && ok;
  return ok;
}

}  // namespace

// The first argument becomes the lookup string, so it must match the target name given on the
// command line.
FUZZ_SEED_WRITER(search_request_fuzz, WriteSeeds)
