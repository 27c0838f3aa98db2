/*
 * Resolves a country code against a JSON table that is read afresh for each lookup. The rows
 * become key-to-text maps, and the first complete row whose alpha-2 or alpha-3 text equals the
 * upper-cased code fills the result.
 */
#include "tools/roadmapgen/country.h"

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace roadmapgen {

namespace {

// Changes ASCII letters only, whatever the locale; other bytes pass through.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The flat objects of an iso-codes JSON file (one array of objects whose
// values are all texts without escapes), as key -> text maps.
bool ReadRows(const std::string& path, std::vector<std::map<std::string, std::string>>* rows) {
  std::ifstream file(path);
  if (!file.good()) return false;
  std::stringstream text;
  text << file.rdbuf();
  const std::string content = text.str();
  // Expects `at` on an opening quote and returns the position just past the closing one. An `at`
  // of npos fails the size check, so a failed find can be passed straight in.
  auto quoted = [&content](size_t at, std::string* out) -> size_t {
    if (at >= content.size() || content[at] != '"') return std::string::npos;
    const size_t end = content.find('"', at + 1);
    if (end == std::string::npos) return end;
    *out = content.substr(at + 1, end - at - 1);
    return end + 1;
  };
  const size_t array = content.find('[');
  if (array == std::string::npos) return false;
  for (size_t open = content.find('{', array); open != std::string::npos;) {
    const size_t close = content.find('}', open);
    if (close == std::string::npos) break;
    std::map<std::string, std::string> row;
    for (size_t at = content.find('"', open); at != std::string::npos && at < close;) {
      std::string key, value;
      at = quoted(at, &key);
      if (at == std::string::npos) break;
      // With "alpha_2": "AD", `at` stands on the colon after the key, so the next quote opens the
      // value.
      at = quoted(content.find('"', at), &value);
      if (at == std::string::npos) break;
      row[key] = value;
      // A quote beyond `close` belongs to a later row and ends this one.
      at = content.find('"', at);
    }
    if (!row.empty()) rows->push_back(row);
    open = content.find('{', close);
  }
  return !rows->empty();
}

}  // namespace

bool FindCountry(const std::string& code, const std::string& table, Country* out, std::string* message) {
  std::vector<std::map<std::string, std::string>> rows;
  if (!ReadRows(table, &rows)) {
    *message = table + ": the ISO 3166-1 table cannot be read (install iso-codes)";
    return false;
  }
  const std::string upper = Upper(code);
  for (const auto& row : rows) {
    auto alpha2 = row.find("alpha_2");
    auto alpha3 = row.find("alpha_3");
    auto name = row.find("name");
    // Skipping incomplete rows means `out` is either filled whole or left untouched.
    if (alpha2 == row.end() || alpha3 == row.end() || name == row.end()) continue;
    if (upper != alpha2->second && upper != alpha3->second) continue;
    out->alpha2 = alpha2->second;
    out->alpha3 = alpha3->second;
    out->name = name->second;
    return true;
  }
  *message = "--country " + code + ": not an ISO 3166-1 country code (alpha-3 as AND, or alpha-2 as AD)";
  return false;
}

}  // namespace roadmapgen
