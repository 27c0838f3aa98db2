// Writes libqeld/base/unicode_tables.cpp, the engine's code-point tables,
// from the Unicode character database (UnicodeData.txt and CaseFolding.txt,
// as installed by the Debian package unicode-data).
//
//   unicode_tables_gen <ucd dir> <output .cpp>          write the tables
//   unicode_tables_gen --check <ucd dir> <existing .cpp> compare only
//
// --check exits 0 when the existing file is what this program would write,
// 1 when it differs, and 77 (skipped) when the data is missing or is of
// another Unicode version than the one the file was made from, so a newer
// distribution does not fail the build for a change nobody asked for.
//
// The tables cover U+0000..U+06FF (upper, lower, search folding) and
// U+FF00..U+FFFF (full-width folding). They follow the data with the few
// engine-specific rows listed in kEngineRows below.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTableSize = 1792;
constexpr uint32_t kFullWidthBase = 0xFF00;
constexpr uint32_t kFullWidthSize = 256;
constexpr int kSkipped = 77;

struct CharData {
  bool compat = false;              // the decomposition carries a <tag>
  std::vector<uint32_t> decomposition;
  uint32_t upper = 0;               // 0: none
  uint32_t lower = 0;
};

struct Database {
  std::map<uint32_t, CharData> chars;
  std::map<uint32_t, uint32_t> case_fold;  // simple folding (status C and S)
  std::string version;                     // e.g. "15.0.0"
};

std::vector<std::string> SplitFields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) fields.push_back(field);
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t\r");
  return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

uint32_t Hex(const std::string& text) {
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

bool ReadUnicodeData(const std::string& path, Database* db) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = SplitFields(line, ';');
    if (f.size() < 14) continue;
    uint32_t cp = Hex(f[0]);
    CharData data;
    std::istringstream decomposition(f[5]);
    std::string item;
    while (decomposition >> item) {
      if (item[0] == '<') {
        data.compat = true;
      } else {
        data.decomposition.push_back(Hex(item));
      }
    }
    if (!f[12].empty()) data.upper = Hex(f[12]);
    if (!f[13].empty()) data.lower = Hex(f[13]);
    db->chars[cp] = data;
  }
  return !db->chars.empty();
}

bool ReadCaseFolding(const std::string& path, Database* db) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // The first line names the file and its version: "# CaseFolding-15.0.0.txt".
    const std::string kTag = "# CaseFolding-";
    if (db->version.empty() && line.compare(0, kTag.size(), kTag) == 0) {
      size_t end = line.find(".txt");
      if (end != std::string::npos) db->version = line.substr(kTag.size(), end - kTag.size());
    }
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = SplitFields(line, ';');
    if (f.size() < 3) continue;
    std::string status = Trim(f[1]);
    if (status == "C" || status == "S") db->case_fold[Hex(Trim(f[0]))] = Hex(Trim(f[2]));
  }
  return !db->case_fold.empty() && !db->version.empty();
}

// Rows where the engine departs from the data, as (code point, value).
struct Row {
  uint32_t code_point;
  uint32_t value;
};

// Upper and lower case: the micro sign goes to the Greek small mu in both
// directions, and sharp s becomes a plain s (one code point for one).
const Row kUpperRows[] = {{0x00B5, 0x03BC}, {0x00DF, 0x0073}};
const Row kLowerRows[] = {{0x00B5, 0x03BC}, {0x00DF, 0x0073}};

// Search folding: letter variants that have no decomposition in the data but
// that searches treat as the same letter, the Arabic and Persian spellings
// merged, Arabic-Indic digits as ASCII digits, and the Cyrillic short i kept
// apart from i (its breve makes another letter, unlike the diaeresis of yo).
const Row kFoldRows[] = {
    {0x00C6, 0x0061}, {0x00E6, 0x0061},  // Æ æ -> a
    {0x00D8, 0x006F}, {0x00F8, 0x006F},  // Ø ø -> o
    {0x0152, 0x006F}, {0x0153, 0x006F},  // Œ œ -> o
    {0x00DF, 0x0073},                    // ß -> s
    {0x0141, 0x006C}, {0x0142, 0x006C},  // Ł ł -> l
    {0x0131, 0x0069},                    // dotless ı -> i
    {0x0419, 0x0439}, {0x0439, 0x0439},  // Й й -> й
    {0x0629, 0x062A},                    // teh marbuta -> teh
    {0x0649, 0x064A},                    // alef maksura -> yeh
    {0x06A9, 0x0643},                    // keheh -> kaf
    {0x06CC, 0x064A},                    // Farsi yeh -> yeh
    {0x0660, 0x0030}, {0x0661, 0x0031}, {0x0662, 0x0032}, {0x0663, 0x0033},
    {0x0664, 0x0034}, {0x0665, 0x0035}, {0x0666, 0x0036}, {0x0667, 0x0037},
    {0x0668, 0x0038}, {0x0669, 0x0039},
};

template <size_t N>
bool FindRow(const Row (&rows)[N], uint32_t cp, uint32_t* value) {
  for (const Row& row : rows) {
    if (row.code_point == cp) {
      *value = row.value;
      return true;
    }
  }
  return false;
}

// One folding step: an engine row, else the base of the canonical
// decomposition (marks dropped), else a one-code-point compatibility
// decomposition (superscripts, no-break space, long s), else the simple
// case folding. Returns cp itself when nothing applies.
uint32_t FoldStep(const Database& db, uint32_t cp) {
  uint32_t value = 0;
  if (FindRow(kFoldRows, cp, &value)) return value;
  auto it = db.chars.find(cp);
  if (it != db.chars.end()) {
    const CharData& data = it->second;
    if (!data.compat && !data.decomposition.empty()) return data.decomposition[0];
    if (data.compat && data.decomposition.size() == 1) return data.decomposition[0];
  }
  auto fold = db.case_fold.find(cp);
  return fold != db.case_fold.end() ? fold->second : cp;
}

uint32_t Fold(const Database& db, uint32_t cp) {
  // Steps until nothing changes (Ǻ -> Å -> A -> a); the data has no cycles,
  // the bound only guards against a broken file.
  for (int i = 0; i < 16; ++i) {
    uint32_t next = FoldStep(db, cp);
    if (next == cp) break;
    cp = next;
  }
  return cp;
}

uint32_t Upper(const Database& db, uint32_t cp) {
  uint32_t value = 0;
  if (FindRow(kUpperRows, cp, &value)) return value;
  auto it = db.chars.find(cp);
  return it != db.chars.end() && it->second.upper != 0 ? it->second.upper : cp;
}

uint32_t Lower(const Database& db, uint32_t cp) {
  uint32_t value = 0;
  if (FindRow(kLowerRows, cp, &value)) return value;
  auto it = db.chars.find(cp);
  return it != db.chars.end() && it->second.lower != 0 ? it->second.lower : cp;
}

uint32_t FullWidth(const Database& db, uint32_t cp) {
  auto it = db.chars.find(cp);
  if (it != db.chars.end() && it->second.decomposition.size() == 1) return it->second.decomposition[0];
  return cp;
}

void WriteTable(std::ostringstream& out, const char* name, uint32_t size, uint32_t base,
                const std::vector<uint32_t>& values) {
  out << "const uint16_t " << name << "[" << size << "] = {\n";
  char buffer[32];
  for (uint32_t i = 0; i < size; i += 8) {
    std::snprintf(buffer, sizeof(buffer), "    /* %04X */", base + i);
    out << buffer;
    for (uint32_t j = i; j < i + 8 && j < size; ++j) {
      std::snprintf(buffer, sizeof(buffer), " 0x%04X,", values[j]);
      out << buffer;
    }
    out << "\n";
  }
  out << "};\n";
}

uint32_t CountChanged(const std::vector<uint32_t>& values, uint32_t base) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < values.size(); ++i) count += values[i] != base + i ? 1 : 0;
  return count;
}

std::string Generate(const Database& db) {
  std::vector<uint32_t> upper, lower, fold, full_width;
  for (uint32_t cp = 0; cp < kTableSize; ++cp) {
    upper.push_back(Upper(db, cp));
    lower.push_back(Lower(db, cp));
    fold.push_back(Fold(db, cp));
  }
  for (uint32_t cp = kFullWidthBase; cp < kFullWidthBase + kFullWidthSize; ++cp) {
    full_width.push_back(FullWidth(db, cp));
  }
  for (const std::vector<uint32_t>* table : {&upper, &lower, &fold, &full_width}) {
    for (uint32_t value : *table) {
      if (value > 0xFFFF) {
        std::fprintf(stderr, "unicode_tables_gen: value U+%X outside 16 bits\n", value);
        std::exit(1);
      }
    }
  }

  std::ostringstream out;
  out << "// Generated by tools/unicode_tables/unicode_tables_gen from the Unicode "
      << db.version << " character\n"
      << "// database; do not edit. The engine rows that depart from the data are\n"
      << "// listed in the generator.\n"
      << "// Entries that differ from their index: upper " << CountChanged(upper, 0) << ", lower "
      << CountChanged(lower, 0) << ", fold " << CountChanged(fold, 0) << ", full width "
      << CountChanged(full_width, kFullWidthBase) << ".\n"
      << "#include \"libqeld/base/unicode.h\"\n\n"
      << "namespace libqeld {\nnamespace base {\n\n";
  WriteTable(out, "kUnicodeUpperTable", kTableSize, 0, upper);
  out << "\n";
  WriteTable(out, "kUnicodeLowerTable", kTableSize, 0, lower);
  out << "\n";
  WriteTable(out, "kUnicodeFoldTable", kTableSize, 0, fold);
  out << "\n";
  WriteTable(out, "kUnicodeFullWidthTable", kFullWidthSize, kFullWidthBase, full_width);
  out << "\n}  // namespace base\n}  // namespace libqeld\n";
  return out.str();
}

// The version named in the first line of an existing generated file.
std::string VersionOf(const std::string& text) {
  const std::string kTag = "from the Unicode ";
  size_t begin = text.find(kTag);
  if (begin == std::string::npos) return std::string();
  begin += kTag.size();
  size_t end = text.find(' ', begin);
  return end == std::string::npos ? std::string() : text.substr(begin, end - begin);
}

}  // namespace

int main(int argc, char** argv) {
  bool check = argc == 4 && std::string(argv[1]) == "--check";
  if (argc != 3 && !check) {
    std::fprintf(stderr, "usage: %s [--check] <ucd dir> <tables .cpp>\n", argv[0]);
    return 2;
  }
  std::string ucd = argv[check ? 2 : 1];
  std::string path = argv[check ? 3 : 2];

  Database db;
  if (!ReadUnicodeData(ucd + "/UnicodeData.txt", &db) ||
      !ReadCaseFolding(ucd + "/CaseFolding.txt", &db)) {
    std::fprintf(stderr, "unicode_tables_gen: cannot read the Unicode data in %s\n", ucd.c_str());
    return check ? kSkipped : 1;
  }
  std::string text = Generate(db);

  if (check) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream existing;
    existing << in.rdbuf();
    std::string version = VersionOf(existing.str());
    if (version != db.version) {
      std::fprintf(stderr, "unicode_tables_gen: %s was made from Unicode %s, the data is %s\n",
                   path.c_str(), version.c_str(), db.version.c_str());
      return kSkipped;
    }
    if (existing.str() != text) {
      std::fprintf(stderr, "unicode_tables_gen: %s is not what the generator writes; re-run it\n",
                   path.c_str());
      return 1;
    }
    return 0;
  }

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "unicode_tables_gen: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
