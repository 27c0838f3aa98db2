// Writes the seed corpus of sync_response_fuzz: server answers laid out by
// the test kit's response writer (every operation name, nested creations,
// escaped texts, static rows) and a few malformed ones.
#include <string>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/app/sync_response_writer.h"

namespace {

using testkit::SyncResponseWriter;

bool WriteSeeds(const std::string& dir) {
  SyncResponseWriter all(9);
  const char* names[] = {"create", "accept_create", "reject_create", "modify", "reject_modify", "accept_modify",
                         "accept_move", "reject_move", "move", "delete", "accept_delete", "reject_delete", "reset"};
  int64_t rid = 1;
  for (const char* name : names) {
    all.Add()
        .Text("operation", name)
        .Number("RID", rid % 3 == 0 ? -7 : rid)
        .Number("PRID", 0)
        .Number("perpetual_id", 7)
        .Text("value", "v \"q\" \\ /\n")
        .Number("timestamp", 4294967295)
        .Text("SID", "s" + std::to_string(rid))
        .Text("PSID", rid > 1 ? "s" + std::to_string(rid - 1) : "S7")
        .Flag("static", rid % 3 == 0)
        .Flag("is_array", rid % 2 == 0);
    ++rid;
  }
  SyncResponseWriter empty(7);
  bool ok = fuzz::WriteSeed(dir + "/all_operations.json", all.Build());
  ok &= fuzz::WriteSeed(dir + "/empty.json", empty.Build());
  ok &= fuzz::WriteSeed(dir + "/spaced.json", " { \"sync_time\" : 1.5e3 ,\"operations\" : [ { } ] } ");
  ok &= fuzz::WriteSeed(dir + "/reversed.json", "{\"operations\":[],\"sync_time\":1}");
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(sync_response_fuzz, WriteSeeds)
