// Writes the seed corpus of navigation_state_fuzz: state texts with every
// key, each followed by a NUL and a prompt table written by the test kit.
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/app/prompt_table_writer.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  // The target stores this table under the name "R", which is why the states ask for "R". After $1
  // to $14 the first text goes on to $99, $x and a bare $ at its very end.
  const std::vector<uint8_t> table = testkit::PromptTableWriter()
                                         .Add(3, "turn $1 $2 $3 $4 $5 $6 $7 $8 $9 $10 $11 $12 $13 $14 $99 $x $")
                                         .Add(3 | 0x20, "into $2")
                                         .Add(1, "roadbook $2")
                                         .Add(3 | 0x1000, "camera $9")
                                         .Build();
  // "W" is not in the table above: the target adds that entry to the voice package itself. The
  // last state has a number with two dots.
  const char* states[] = {
      "{route_instruction:\"R\",speed:20,distance_to_instruction:430,destination_street_name:\"Rua\"}",
      ("{route_instruction:\"R\",turn_number:2,distance_to_instruction:80,speed:20,instruction_1:\"W\","
       "instruction_visibility_count:2,instruction_distance_1:10}"),
      "{alert_instruction:\"R\",speed_camera_restriction:13.9,speed:20,speed_camera_distance:300}",
      "{speed:1.2.3}",
  };
  bool ok = true;
  int n = 0;
  for (const char* state : states) {
    // The copied range stops before the terminating zero, so the zero pushed next is the first
    // NUL, where the target splits. Zeros inside the table don't matter, since only the first one
    // counts.
    std::vector<uint8_t> seed(state, state + std::string(state).size());
    seed.push_back(0);
    seed.insert(seed.end(), table.begin(), table.end());
    ok &= fuzz::WriteSeed(dir + "/state" + std::to_string(n++), seed);
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(navigation_state_fuzz, WriteSeeds)
