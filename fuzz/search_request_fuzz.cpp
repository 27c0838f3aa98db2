// Fuzz target of the search object: every input line becomes a request to
// "Search" ("<n>,Search.<line>") through the engine's C request entry point,
// so the arguments of every operation, the filter object and the three
// format operations meet the real parsers; the engine has the test kit's
// town loaded. After the lines, a reverse geocoding on the town and the
// writers on results built in memory run under whatever formats the input
// left. Every line written must follow the search reply grammar (a line
// off it aborts), and a directly written result must carry exactly as many
// values as its kind's key list.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/api/search.h"
#include "libqeld/map/search_result.h"
#include "libqeld/qeld.h"
#include "tools/testkit/map/house_number_town.h"

namespace {

using namespace libqeld;       // NOLINT
using namespace libqeld::api;  // NOLINT

// Never destroyed: the engine is not shut down at exit, and a search the
// last input started may still be answering from its thread while the
// process's static objects are destroyed.
std::mutex& g_mutex = *new std::mutex();
std::string& g_replies = *new std::string();

void CollectReply(const char* bytes, int32_t count) {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_replies.append(bytes, static_cast<size_t>(count));
}

std::string TakeReplies() {
  std::lock_guard<std::mutex> hold(g_mutex);
  std::string out;
  out.swap(g_replies);
  return out;
}

// `text` split at the commas outside quotes and brackets; false when a
// quote or bracket is left open or closes too often.
bool SplitTop(const std::string& text, std::vector<std::string>* parts) {
  int depth = 0;
  bool quoted = false;
  bool escaped = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (--depth < 0) return false;
    } else if (c == ',' && depth == 0) {
      parts->push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts->push_back(text.substr(start));
  return !quoted && depth == 0;
}

bool IsIdentifier(const std::string& token, char letter) {
  if (token.empty() || std::strchr(ItemIdentifier::kLetters, token[0]) == nullptr) return false;
  if (letter != 0 && token[0] != letter) return false;
  for (char c : token.substr(1)) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}

bool IsNumber(const std::string& token) {
  return !token.empty() && token.find_first_not_of("0123456789") == std::string::npos;
}

bool IsStatusName(const std::string& name) {
  for (int32_t code = 0; code < kErrorTypeCount; ++code) {
    const char* known = ErrorTypeName(code);
    if (known != nullptr && name == known) return true;
  }
  return false;
}

// The values of an added result, or -1 when the line is off the grammar.
int CheckLine(const std::string& line) {
  const size_t comma = line.find(',');
  if (comma == std::string::npos || !IsNumber(line.substr(0, comma))) return -1;
  const std::string rest = line.substr(comma + 1);
  if (rest.compare(0, 2, "S,") == 0) {
    const std::string status = rest.substr(2, rest.find(' ') == std::string::npos ? std::string::npos
                                                                                   : rest.find(' ') - 2);
    if (!IsStatusName(status)) return -1;
    std::vector<std::string> parts;
    const size_t blank = rest.find(' ');
    return blank == std::string::npos || SplitTop(rest.substr(blank + 1), &parts) ? 0 : -1;
  }
  if (rest.compare(0, 2, "D,") != 0) return -1;
  std::vector<std::string> fields;
  if (!SplitTop(rest.substr(2), &fields) || fields.size() < 2) return -1;
  if (fields[1].compare(0, 1, "*") == 0) {
    if (fields.size() % 3 != 0) return -1;
    for (size_t i = 0; i < fields.size(); i += 3) {
      if (fields[i].size() != 1 || fields[i + 1][0] != '*' || !IsIdentifier(fields[i + 1].substr(1), fields[i][0]) ||
          !IsNumber(fields[i + 2])) {
        return -1;
      }
    }
    return 0;
  }
  if (fields[0].size() != 1) return -1;
  const char letter = fields[0][0];
  if (fields[1][0] == '-') {
    for (size_t i = 1; i < fields.size(); ++i) {
      if (fields[i][0] != '-' || !IsIdentifier(fields[i].substr(1), letter)) return -1;
    }
    return 0;
  }
  if (fields[1][0] != '+') return -1;
  if (letter == 'T' && fields.size() == 2 && fields[1].compare(0, 2, "+[") == 0) return 0;
  if (!IsIdentifier(fields[1].substr(1), letter)) return -1;
  return static_cast<int>(fields.size()) - 2;
}

void CheckAll(const std::string& replies) {
  size_t start = 0;
  while (start < replies.size()) {
    const size_t end = replies.find('\n', start);
    if (end == std::string::npos) abort();  // a line always ends
    if (CheckLine(replies.substr(start, end - start)) < 0) abort();
    start = end + 1;
  }
}

Search* g_search = nullptr;
// Never destroyed: the results stay reachable for the leak check at exit,
// like the engine they were written through.
std::vector<map::search::SearchResult*>& g_results = *new std::vector<map::search::SearchResult*>();

template <class T, class... Args>
T* Keep(Args... args) {
  T* result = new T(args...);
  if (result == nullptr || result->Construct() != kErrNone) abort();
  g_results.push_back(result);
  return result;
}

bool Start() {
  char pattern[] = "/tmp/search_request_fuzz_XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) return false;
  const std::string town_path = std::string(dir) + "/town.map";
  testkit::TownScenario town;
  if (!testkit::HouseNumberTown(&town).Product().WriteFile(town_path)) return false;
  if (QeldInternalInitialize(&CollectReply, nullptr, dir, 64) != 1) return false;
  QeldProcessMessage(("0,ProductRegistry.AddProducts [[\"town\",\"" + town_path + "\"]]\n").c_str());
  if (TakeReplies() != "0,S,kErrNone [kErrNone]\n") return false;
  g_search = dynamic_cast<Search*>(Qeld::GetInstance()->GetRoot()->FindObject("Search"));
  if (g_search == nullptr) return false;
  // One result of most kinds, with every field set.
  auto* street = Keep<map::search::StreetSearchResult>();
  street->streetName.text.Assign("Rua \"Augusta\"\n");
  street->postalcode.Assign("1100");
  street->SetMapId(1);
  street->SetElementId(3);
  map::AreaSettlementName area;
  area.text.Assign("Lisboa");
  street->areaNames.PushBack(area);
  auto* settlement = Keep<map::search::AreaSettlementSearchResult>(map::search::kSearchResultSettlement);
  settlement->names.PushBack(area);
  auto* country = Keep<map::search::CountrySearchResult>();
  country->names.PushBack(area);
  auto* house = Keep<map::search::HouseNumberSearchResult>();
  house->houseNumber.text.Assign("12");
  auto* edge = Keep<map::search::EdgeSearchResult>();
  auto* contained = new map::search::StreetSearchResult();
  if (contained == nullptr || contained->Construct() != kErrNone) return false;
  edge->streets.PushBack(contained);
  Keep<map::search::PostalcodeSearchResult>();
  Keep<map::search::PoiSearchResult>();
  Keep<map::search::APTGenericSearchResult>();
  Keep<map::search::CrossingSearchResult>();
  Keep<map::search::CoordinateSearchResult>();
  return true;
}

// The number of keys a directly written result's line must carry.
size_t KeyCount(uint32_t selector, map::search::SearchResult* result) {
  const Search::OutputFormat format = g_search->CopyOutputFormat(selector);
  auto found = format.find(*result->GetIdentifierType());
  return found == format.end() ? 1 : found->second.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  if (!started || size > (1u << 14)) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  uint32_t number = 1;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    if (line.find('\0') == std::string::npos) {
      QeldProcessMessage((std::to_string(number++) + ",Search." + line + "\n").c_str());
    }
    begin = end + 1;
  }
  QeldProcessMessage("4000,Search.ReverseGeocoding [C,0.0017166,0.0012874],{record_type:\"HRLAZSC\"}\n");
  CheckAll(TakeReplies());
  // The writers under the formats the input left: one line each.
  for (uint32_t selector = 0; selector < 3; ++selector) {
    for (map::search::SearchResult* result : g_results) {
      if (g_search->SendResult(5000, result, selector) != kErrNone) continue;
      // Lines of searches the input started may come in between.
      const std::string replies = TakeReplies();
      bool found = false;
      for (size_t start = 0, end = 0; start < replies.size(); start = end + 1) {
        end = replies.find('\n', start);
        if (end == std::string::npos) abort();
        const std::string line = replies.substr(start, end - start);
        const int values = CheckLine(line);
        if (values < 0) abort();
        if (line.compare(0, 5, "5000,") != 0) continue;
        found = true;
        const bool edge = *result->GetIdentifierType() == ItemIdentifier::kEdge;
        if (!edge && static_cast<size_t>(values) != KeyCount(selector, result)) abort();
      }
      if (!found) abort();
    }
  }
  CheckAll(TakeReplies());
  return 0;
}
