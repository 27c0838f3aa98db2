// Writes the seed corpus of vpn_fuzz: requests of every command for both
// sides, the server's with a namespace daemon's answer after the split, built
// with the test kit's big-endian helper.
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/daemon/vpn_client.h"

namespace {

// The four bytes as they lie in this machine's memory, since the fuzz target copies the command
// straight into a uint32_t.
std::string Native32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

// The split is the request's length, low byte first, so the answer begins right where the request
// ends: the 12-byte address gives 0C 00.
std::string Seed(uint8_t side, uint32_t command, const std::string& request, const std::string& answer = "") {
  size_t split = request.size();
  std::string seed(1, static_cast<char>(side));
  seed += Native32(command);
  seed += static_cast<char>(split & 0xFF);
  seed += static_cast<char>(split >> 8);
  return seed + request + answer;
}

bool WriteSeeds(const std::string& dir) {
  using testkit::Be32;
  // The explicit lengths keep the zero bytes, at which a plain C string would stop.
  std::string address = std::string("\x02\x18\x00\x00", 4) + Be32(2) + std::string("\xC0\x00\x02\x01", 4);
  // An answer is two native-order words, the second a length, then big-endian data;
  // server_relay_oversized announces 3073 bytes and brings none.
  std::vector<std::pair<std::string, std::string>> seeds = {
      {"ns_probe", Seed(0, 0, "")},
      {"ns_list", Seed(0, 2, "")},
      {"ns_address", Seed(0, 4, address)},
      {"ns_route", Seed(0, 5, address + std::string("\xC0\x00\x02\xFF", 4))},
      {"ns_set_id", Seed(0, 6, Be32(0x00010005))},
      {"ns_get_id", Seed(0, 7, "")},
      {"ns_remove", Seed(0, 8, Be32(2))},
      {"ns_index", Seed(0, 10, std::string("veth0") + '\0')},
      {"server_push", Seed(1, 9, std::string("veth0") + '\0')},
      {"server_relay", Seed(1, 7, "", Native32(7) + Native32(4) + Be32(5))},
      {"server_relay_failure", Seed(1, 4, address, Native32(0xFFFFFFFF) + Native32(4) + Be32(-22))},
      {"server_relay_oversized", Seed(1, 2, "", Native32(2) + Native32(3073))},
      {"server_invalid", Seed(1, 12, "")},
  };
  bool ok = true;
  // WriteSeed stands left of && so that one failure does not skip the remaining seeds.
  for (const auto& seed : seeds) ok = fuzz::WriteSeed(dir + "/" + seed.first, seed.second) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(vpn_fuzz, WriteSeeds)
