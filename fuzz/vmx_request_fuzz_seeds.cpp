// Writes the seed corpus of vmx_request_fuzz: start requests made by the
// test kit's VMX client.
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/daemon/vmx_client.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  using testkit::VmxClient;
  // The last entry is cut to 287 bytes, one less than the 288 that make a request, so it reaches
  // the refusal of a wrong size.
  std::vector<std::pair<std::string, std::string>> seeds = {
      {"lpv", VmxClient::Request(2, "/nonexistent/mon.elf", "/nonexistent/mon.sig", "lpv", 1)},
      {"ve", VmxClient::Request(2, "/nonexistent/mon.elf", "/nonexistent/mon.sig", "VE", 0)},
      {"unknown_type", VmxClient::Request(2, "/m", "/s", std::string(14, 'x'), 0)},
      {"call_1", VmxClient::Request(1, "/m", "/s", "lpv", 0)},
      {"short", VmxClient::Request(2, "/m", "/s", "lpv", 0).substr(0, 287)},
  };
  bool ok = true;
  // The write comes before ok in the condition, so one failure is remembered without skipping the
  // remaining seeds.
  for (const auto& seed : seeds) ok = fuzz::WriteSeed(dir + "/" + seed.first, seed.second) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(vmx_request_fuzz, WriteSeeds)
