// Writes the text-to-speech engine's built-in tables
// (speech/saytone/saytone_tables.cpp, checked in) from material kept here:
// the syllable inventory (shared with the lexicon, speech/lexbank/chi_phones),
// the phonetic classes of every initial and final, and the pool
// of words with more than one reading.
//
//   saytone_tables_gen <output.cpp>          writes the file
//   saytone_tables_gen --check <file.cpp>    exits 1 when the file differs
//
// The same inventory is read back by the voice toolkit (tools/testkit) through
// the generated tables, so generator, voice data and engine agree.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "speech/lexbank/chi_phones.h"

namespace {

// The lexicon's 64 phone names, by phone number.
const char* const* const kPhoneNames = speech::lexbank::kChiPhoneNames;
constexpr int kSyllables = 417;

// Phonetic classes, as small numbers (the phone set's feature values).
// cplace: 0 none, 1 labial, 2 labiodental, 3 alveolar, 4 velar, 5 palatal,
//         6 retroflex, 7 dental.
// ctype:  0 none, 1 stop, 2 affricate, 3 fricative, 4 nasal, 5 lateral.
// cvox:   1 sonorant, 2 unaspirated, 3 no initial (voiced onset), 4 aspirated.
// ctype2: 0 none, 1 obstruent, 2 sonorant.
struct InitialClass {
  const char* name;
  int cplace, ctype, cvox, ctype2;
};
const InitialClass kInitialClasses[] = {
    {"#", 0, 0, 3, 0}, {"b", 1, 1, 2, 1}, {"p", 1, 1, 4, 1}, {"m", 1, 4, 1, 2},
    {"f", 2, 3, 4, 1}, {"d", 3, 1, 2, 1}, {"t", 3, 1, 4, 1}, {"n", 3, 4, 1, 2},
    {"l", 3, 5, 1, 2}, {"g", 4, 1, 2, 1}, {"k", 4, 1, 4, 1}, {"h", 4, 3, 4, 1},
    {"j", 5, 2, 2, 1}, {"<", 5, 2, 4, 1}, {"T", 5, 3, 4, 1}, {"Z", 6, 2, 2, 1},
    {"C", 6, 2, 4, 1}, {"S", 6, 3, 4, 1}, {"R", 6, 3, 1, 2}, {"z", 7, 2, 2, 1},
    {"c", 7, 2, 4, 1}, {"s", 7, 3, 4, 1},
};
// vtype: 1 single vowel, 2 diphthong, 3 triphthong, 4 nasal coda, 5 apical,
//        6 rhotic. vtype2: 0 open start, 1 i glide, 2 u glide, 3 y glide.
// vtype3: 1 short, 2 long (nasal or complex).
int VowelType(const std::string& f) {
  if (f == "Y" || f == "y") return 5;
  if (f == "er") return 6;
  if (f.back() == 'n' || f.back() == 'N') return 4;
  int vowels = 0;
  for (char c : f) vowels += std::strchr("aeiouEUY", c) != nullptr;
  return vowels >= 3 ? 3 : vowels == 2 ? 2 : 1;
}
int Glide(const std::string& f) {
  if (f.size() > 1 && f[0] == 'i') return 1;
  if (f.size() > 1 && f[0] == 'u') return 2;
  if (f.size() > 1 && f[0] == 'U') return 3;
  return 0;
}

// Words with more than one reading: (word, readings), one to four characters.
struct PoolWord {
  const char16_t* word;
  int readings;
};
const PoolWord kPool[] = {
    {u"行", 2}, {u"長", 2}, {u"重", 2}, {u"還", 2}, {u"得", 3}, {u"的", 3}, {u"了", 2},
    {u"著", 3}, {u"為", 2}, {u"樂", 2}, {u"發", 2}, {u"說", 2}, {u"都", 2}, {u"要", 2},
    {u"會", 2}, {u"種", 2}, {u"只", 2}, {u"和", 4}, {u"少", 2}, {u"好", 2}, {u"中", 2},
    {u"便", 2}, {u"藏", 2}, {u"降", 2}, {u"調", 2}, {u"差", 3}, {u"背", 2}, {u"傳", 2},
    {u"數", 3}, {u"地", 2}, {u"大", 2}, {u"省", 2}, {u"處", 2}, {u"應", 2}, {u"空", 2},
    {u"銀行", 2}, {u"行人", 2}, {u"長大", 2}, {u"重要", 2}, {u"還是", 2}, {u"音樂", 2},
    {u"快樂", 2}, {u"頭髮", 2}, {u"發現", 2}, {u"調查", 2}, {u"空調", 3}, {u"地方", 2},
    {u"中國", 2}, {u"得到", 2}, {u"應該", 2}, {u"處理", 2}, {u"只有", 2}, {u"數學", 2},
    {u"好奇心", 2}, {u"重慶市", 2}, {u"長城站", 2},
    {u"一行一行", 3}, {u"重重疊疊", 2},
};


// Duration statistics: mean and deviation in 1/65536 s (the engine scales
// them by the voice's stretch, 256 = 100 %, and divides by 16384 to get
// 1/1024 s). Initials by manner: unaspirated stops short, aspirated stops
// and affricates longer, fricatives longest; sonorants in between.
struct DurRule {
  const char* name;
  int mean_ms, deviation_ms;
};
const DurRule kInitialDurations[] = {
    {"#", 30, 13}, {"b", 18, 8}, {"p", 70, 18}, {"m", 62, 16}, {"f", 120, 25}, {"d", 18, 8},
    {"t", 72, 18}, {"n", 58, 15}, {"l", 55, 15}, {"g", 20, 9}, {"k", 80, 20}, {"h", 110, 24},
    {"j", 60, 15}, {"<", 110, 24}, {"T", 140, 28}, {"Z", 65, 16}, {"C", 115, 25}, {"S", 150, 30},
    {"R", 70, 18}, {"z", 60, 15}, {"c", 110, 24}, {"s", 140, 28},
};
// Finals: single vowels shortest, nasal codas and complex finals longer.
int FinalMeanMs(const std::string& f) {
  int vt = VowelType(f);
  static const int kByType[] = {0, 200, 225, 240, 235, 190, 230};
  return kByType[vt];
}

// Pitch target of each tone, 20 points in Hz, fitted to the basis below.
const int kPhi2[20] = {-1687, -1509, -1331, -1154, -976, -799, -621, -443, -266, -88,
                       88, 266, 443, 621, 799, 976, 1154, 1331, 1509, 1687};
const int kPhi3[20] = {1970, 1347, 794, 311, -103, -449, -725, -933, -1071, -1140,
                       -1140, -1071, -933, -725, -449, -103, 311, 794, 1347, 1970};
const int kPhi4[20] = {-2004, -738, 175, 779, 1114, 1222, 1143, 920, 593, 204,
                       -204, -593, -920, -1143, -1222, -1114, -779, -175, 738, 2004};

double ToneTarget(int tone, double x) {  // x in 0..1 over the syllable
  switch (tone) {
    case 1: return 225;
    case 2: return 175 + 55 * x * x;
    case 3: return 165 - 150 * x + 150 * x * x;  // dips to about 128 Hz
    case 4: return 240 - 95 * x;
    default: return 185 - 20 * x;
  }
}

// Least squares of the 20 targets on (1024, phi2, phi3, phi4) / 2^20.
void FitTone(int tone, long long c[4]) {
  double a[4][5] = {};
  for (int k = 0; k < 20; ++k) {
    double basis[4] = {1024.0 / 1048576, kPhi2[k] / 1048576.0, kPhi3[k] / 1048576.0, kPhi4[k] / 1048576.0};
    double y = ToneTarget(tone, k / 19.0);
    for (int r = 0; r < 4; ++r) {
      for (int q = 0; q < 4; ++q) a[r][q] += basis[r] * basis[q];
      a[r][4] += basis[r] * y;
    }
  }
  for (int col = 0; col < 4; ++col) {  // Gauss-Jordan, the system is well posed
    int pivot = col;
    for (int r = col + 1; r < 4; ++r) {
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
    }
    for (int q = 0; q < 5; ++q) std::swap(a[col][q], a[pivot][q]);
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      double f = a[r][col] / a[col][col];
      for (int q = 0; q < 5; ++q) a[r][q] -= f * a[col][q];
    }
  }
  for (int r = 0; r < 4; ++r) c[r] = std::llround(a[r][4] / a[r][r]);
}

void Row(std::ostream& out, int count, long long c0, long long c1, long long c2, long long c3) {
  out << "    {" << count << ", " << c0 << ", " << c1 << ", " << c2 << ", " << c3 << "},\n";
}

// Arithmetic and window tables of the signal helpers.
void GenerateSignalTables(std::ostream& out) {
  out << "// Entry b: 65536 / b truncated (b >= 2), entry 1: 65535, entry 0 unused.\n"
         "const uint16_t bsr_div_tab[1281] = {";
  for (int b = 0; b <= 1280; ++b) {
    int v = b == 0 ? 0 : b == 1 ? 65535 : 65536 / b;
    out << (b % 12 ? " " : "\n    ") << v << ",";
  }
  out << "\n};\n\n// 256 e^(k / 1024), truncated.\nconst uint16_t exp_b[1024] = {";
  for (int k = 0; k < 1024; ++k) {
    long double v = 256.0L * std::exp(static_cast<long double>(k) / 1024.0L);
    out << (k % 12 ? " " : "\n    ") << static_cast<long>(std::floor(v + 1e-12L)) << ",";
  }
  out << "\n};\n\n// 8192 cos(pi k / 403), k = 0..403: the synthesis windows.\nconst int16_t g_sCosTable[404] = {";
  for (int k = 0; k < 404; ++k) {
    double v = 8192.0 * std::cos(M_PI * k / 403.0);
    out << (k % 12 ? " " : "\n    ") << std::lround(v) << ",";
  }
  out << "\n};\n\n// 16384 cos(pi k / 128), k = 0..128: the segments of the LSP cosine.\n"
         "const int16_t bsr_cos_sin[129] = {";
  for (int k = 0; k <= 128; ++k) {
    double v = 16384.0 * std::cos(M_PI * k / 128.0);
    out << (k % 12 ? " " : "\n    ") << std::lround(v) << ",";
  }
  out << "\n};\n\n";
}

void GenerateProsody(std::ostream& out) {
  out << "const DurationStat ch_init_dur_stats[] = {\n";
  for (const DurRule& r : kInitialDurations) {
    out << "    {\"" << r.name << "\", " << std::lround(r.mean_ms * 65.536) << ", "
        << std::lround(r.deviation_ms * 65.536) << "},\n";
  }
  out << "    {nullptr, 0, 0},\n};\n\nconst DurationStat ch_final_dur_stats[] = {\n";
  for (int i = 0; i < 64; ++i) {
    std::string f = kPhoneNames[i];
    bool is_final = std::islower(static_cast<unsigned char>(f[0])) || f == "E" || f == "Ei" || f[0] == 'U' || f == "Y";
    bool is_initial = false;
    for (const InitialClass& k : kInitialClasses) is_initial = is_initial || f == k.name;
    if (!is_final || is_initial) continue;
    int mean = FinalMeanMs(f);
    out << "    {\"" << f << "\", " << std::lround(mean * 65.536) << ", " << std::lround(mean * 0.18 * 65.536)
        << "},\n";
  }
  out << "    {nullptr, 0, 0},\n};\n\n";

  // Duration trees, written from the rules: an initial is shortened with no
  // consonant and for fricatives, lengthened at the start of a phrase and at
  // the end of a word; a final is shortened when neutral and inside a word,
  // lengthened before a break (most for tone 3) and at a word's end.
  out << "namespace {\n"
         "const char* const kInitDurFeatures[] = {\"syl_init_cvox\", \"p.syl_break\", \"syl_position_type\",\n"
         "                                        \"syl_init_ctype\", nullptr};\n"
         "const char* const kFinalDurFeatures[] = {\"syl_break\", \"tone\", \"syl_position_type\",\n"
         "                                         \"syl_final_vtype3\", nullptr};\n"
         "Val kStrIp = const_string(\"ip\");\n"
         "Val kStrF = const_string(\"f\");\n"
         "Val kStrFs = const_string(\"fs\");\n"
         "const Val kMinus32 = {kValInt, kValConstantRefs, {-32}};\n"
         "const Val kMinus64 = {kValInt, kValConstantRefs, {-64}};\n"
         "const Val kMinus100 = {kValInt, kValConstantRefs, {-100}};\n"
         "const Val kMinus160 = {kValInt, kValConstantRefs, {-160}};\n"
         "const Val kMinus300 = {kValInt, kValConstantRefs, {-300}};\n"
         "const Val kPlus600 = {kValInt, kValConstantRefs, {600}};\n"
         "const Val kPlus700 = {kValInt, kValConstantRefs, {700}};\n"
         "}  // namespace\n\n"
         "const CartNode ch_init_dur_nodes[] = {\n"
         "    {0, kCartEqual, 2, val_int_n(3)},         // 0 no initial\n"
         "    {255, kCartLeaf, 0, &kMinus32},           // 1\n"
         "    {1, kCartGreater, 4, val_int_n(2)},       // 2 phrase start\n"
         "    {255, kCartLeaf, 0, val_int_n(64)},       // 3\n"
         "    {2, kCartEqual, 6, &kStrF},               // 4 word-final syllable\n"
         "    {255, kCartLeaf, 0, val_int_n(32)},       // 5\n"
         "    {3, kCartEqual, 8, val_int_n(3)},         // 6 fricative\n"
         "    {255, kCartLeaf, 0, val_int_n(0)},        // 7\n"
         "    {255, kCartLeaf, 0, &kMinus64},           // 8\n"
         "};\n"
         "const Cart ch_init_dur_cart = {ch_init_dur_nodes, kInitDurFeatures};\n\n"
         "const CartNode ch_final_dur_nodes[] = {\n"
         "    {1, kCartEqual, 2, val_int_n(5)},         // 0 neutral tone\n"
         "    {255, kCartLeaf, 0, &kMinus300},          // 1\n"
         "    {0, kCartGreater, 6, val_int_n(2)},       // 2 before a phrase break\n"
         "    {1, kCartEqual, 5, val_int_n(3)},         // 3 third tone\n"
         "    {255, kCartLeaf, 0, &kPlus700},           // 4\n"
         "    {255, kCartLeaf, 0, &kPlus600},           // 5\n"
         "    {0, kCartEqual, 10, val_int_n(0)},        // 6 inside a word\n"
         "    {2, kCartEqual, 9, &kStrIp},              // 7 first of two\n"
         "    {255, kCartLeaf, 0, &kMinus160},          // 8\n"
         "    {255, kCartLeaf, 0, &kMinus100},          // 9\n"
         "    {2, kCartEqual, 12, &kStrFs},             // 10 second of two\n"
         "    {255, kCartLeaf, 0, val_int_n(64)},       // 11\n"
         "    {3, kCartGreater, 14, val_int_n(1)},      // 12 long final\n"
         "    {255, kCartLeaf, 0, val_int_n(32)},       // 13\n"
         "    {255, kCartLeaf, 0, val_int_n(0)},        // 14\n"
         "};\n"
         "const Cart ch_final_dur_cart = {ch_final_dur_nodes, kFinalDurFeatures};\n\n";

  // Pitch: tone shapes fitted to the basis; small corrections by context.
  out << "const int32_t Tone_Mean[6][5] = {\n";
  Row(out, 0, 0, 0, 0, 0);
  for (int t = 1; t <= 5; ++t) {
    long long c[4];
    FitTone(t, c);
    Row(out, 100, c[0], c[1], c[2], c[3]);
  }
  out << "};\n\n// By phone number: aspirated and fricative initials raise the start a little;\n"
         "// the final E has no data (its syllables get no contour).\nconst int32_t Ci_0_62_Mean[64][5] = {\n";
  for (int i = 0; i < 64; ++i) {
    std::string name = kPhoneNames[i];
    int count = (i == 0 || name == "E") ? 0 : 50;
    long long c0 = 0;
    long long c1 = 0;
    for (const InitialClass& k : kInitialClasses) {
      if (name == k.name && k.cvox == 4) {
        c0 = 3 * 1024;
        c1 = -1500;
      }
    }
    Row(out, count, c0, c1, 0, 0);
  }
  out << "};\n\n// Previous final and next initial: neutral, with data for every phone.\n"
         "const int32_t Prev_Ci_0_62_Mean[64][5] = {\n";
  for (int i = 0; i < 64; ++i) Row(out, 50, 0, 0, 0, 0);
  out << "};\nconst int32_t Next_Ci_0_62_Mean[64][5] = {\n";
  for (int i = 0; i < 64; ++i) Row(out, 50, 0, 0, 0, 0);
  out << "};\n\n// Tone context: after a high tone the start is raised, before a low one the end lowered.\n"
         "const int32_t LTone_Mean[6][5] = {\n";
  const int kLeftC0[6] = {0, 4, 0, -4, 2, -2};
  for (int t = 0; t < 6; ++t) Row(out, 50, kLeftC0[t] * 1024, 0, 0, 0);
  out << "};\nconst int32_t RTone_Mean[6][5] = {\n";
  const int kRightC1[6] = {0, 0, 3000, -4000, 2000, 0};
  for (int t = 0; t < 6; ++t) Row(out, 50, 0, kRightC1[t], 0, 0);
  out << "};\n\n// Syllable in word: codes syllables * 100 + position.\nconst int32_t SylInProsoWordPos_Idx[] = {";
  std::vector<int> syl_codes;
  // Words of up to 32 syllables: phrases of unbroken tokens become one word.
  for (int n = 1; n <= 32; ++n) {
    for (int p = 1; p <= n; ++p) syl_codes.push_back(n * 100 + p);
  }
  std::sort(syl_codes.begin(), syl_codes.end(), [](int a, int b) { return a == 602 ? b != 602 : b == 602 ? false : a < b; });
  for (int c : syl_codes) out << c << ", ";
  out << "-1};\nconst int32_t SylInProsoWordPos_Mean[][5] = {\n";
  for (int c : syl_codes) {
    int n = c / 100;
    int p = c % 100;
    Row(out, 50, n > 1 && p == n ? -3 * 1024 : 0, 0, 0, 0);
  }
  out << "};\n\n// Word in phrase: codes 100 * words + position + 1; later words lower.\n"
         "const int32_t ProsoWordInPhrsPos_Idx[] = {";
  std::vector<int> word_codes;
  for (int n = 1; n <= 32; ++n) {
    for (int p = 0; p < n; ++p) word_codes.push_back(n * 100 + p + 1);
  }
  std::sort(word_codes.begin(), word_codes.end(), [](int a, int b) { return a == 804 ? b != 804 : b == 804 ? false : a < b; });
  for (int c : word_codes) out << c << ", ";
  out << "-1};\nconst int32_t ProsoWordInPhrsPos_Mean[][5] = {\n";
  for (int c : word_codes) {
    int n = c / 100;
    int p = c % 100 - 1;
    Row(out, 50, n > 1 ? -(12 * p / (n - 1)) * 1024 : 0, 0, 0, 0);
  }
  out << "};\n\n";
}

std::string Hex16(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}

std::string Generate() {
  std::ostringstream out;
  out << "// Generated by tools/saytone_tables/saytone_tables_gen.cpp; do not edit.\n"
         "// The syllable inventory, the phone set rows and the word pool of the\n"
         "// text-to-speech engine.\n"
         "#include \"speech/saytone/saytone_tables.h\"\n\nnamespace saytone {\n\n";

  struct Syllable {
    int initial, final;
    std::string name;
  };
  std::vector<Syllable> syllables;
  for (const speech::lexbank::ChiSyllable& s : speech::lexbank::ChiSyllableInventory()) {
    syllables.push_back({s.initial, s.final_phone,
                         std::string(kPhoneNames[s.initial]) + "-" + kPhoneNames[s.final_phone]});
  }
  std::sort(syllables.begin(), syllables.end(), [](const Syllable& a, const Syllable& b) {
    return a.initial * 100 + a.final < b.initial * 100 + b.final;
  });
  if (static_cast<int>(syllables.size()) != kSyllables) {
    std::cerr << "inventory holds " << syllables.size() << " syllables\n";
    std::exit(2);
  }

  out << "const char* const kChiPhoneNames[kLexiconPhoneCount] = {";
  for (int i = 0; i < 64; ++i) out << (i % 12 ? " " : "\n    ") << "\"" << kPhoneNames[i] << "\",";
  out << "\n};\n\n";
  out << "// Entry j: initial * 100 + final - 101 of syllable j + 1.\n"
         "const int16_t k_nCi2SylTable[kSyllableCount] = {";
  for (size_t i = 0; i < syllables.size(); ++i) {
    out << (i % 12 ? " " : "\n    ") << syllables[i].initial * 100 + syllables[i].final - 101 << ",";
  }
  out << "\n};\n\nconst char* const ch_sylnames[kPhoneCount + 1] = {\n    \"sil\",";
  for (size_t i = 0; i < syllables.size(); ++i) {
    out << (i % 8 ? " " : "\n    ") << "\"" << syllables[i].name << "\",";
  }
  out << "\n    nullptr,\n};\n\n";

  // Feature rows: cplace, ctype, cvox, vtype, vtype2, ctype2, vtype3.
  out << "const uint8_t ch_fvtable[kPhoneCount][kPhoneFeatureCount] = {\n    {0, 0, 0, 0, 0, 0, 0},  // sil\n";
  for (const Syllable& s : syllables) {
    std::string init = kPhoneNames[s.initial];
    std::string fin = kPhoneNames[s.final];
    const InitialClass* c = nullptr;
    for (const InitialClass& k : kInitialClasses) {
      if (init == k.name) c = &k;
    }
    int vt = VowelType(fin);
    int vt3 = vt >= 3 ? 2 : 1;
    out << "    {" << c->cplace << ", " << c->ctype << ", " << c->cvox << ", " << vt << ", " << Glide(fin)
        << ", " << c->ctype2 << ", " << vt3 << "},  // " << s.name << "\n";
  }
  out << "};\n\n";

  // Word pool: groups by length, each sorted by code units.
  std::vector<std::u16string> groups[5];
  std::map<std::u16string, int> readings;
  for (const PoolWord& w : kPool) {
    std::u16string word(w.word);
    groups[word.size()].push_back(word);
    readings[word] = w.readings;
  }
  std::u16string chars;
  std::vector<int> counts;
  int char_index[5] = {0, 0, 0, 0, 0};
  int word_index[5] = {0, 0, 0, 0, 0};
  for (int len = 1; len <= 4; ++len) {
    std::sort(groups[len].begin(), groups[len].end());
    char_index[len - 1] = static_cast<int>(chars.size());
    word_index[len - 1] = static_cast<int>(counts.size());
    for (const std::u16string& w : groups[len]) {
      chars += w;
      counts.push_back(readings[w]);
    }
  }
  char_index[4] = static_cast<int>(chars.size());
  word_index[4] = static_cast<int>(counts.size());
  out << "const BsrWchar k_lpsWordPool[" << chars.size() + 1 << "] = {";
  for (size_t i = 0; i < chars.size(); ++i) out << (i % 10 ? " " : "\n    ") << Hex16(chars[i]) << ",";
  out << "\n    0,\n};\n\nconst int32_t k_lpnIdxWordPool[5] = {";
  for (int i = 0; i < 5; ++i) out << (i ? ", " : "") << char_index[i];
  out << "};\nconst int32_t k_lpnIdxPronCnt[5] = {";
  for (int i = 0; i < 5; ++i) out << (i ? ", " : "") << word_index[i];
  out << "};\nconst uint8_t k_lpnPronCnt[" << counts.size() << "] = {";
  for (size_t i = 0; i < counts.size(); ++i) out << (i % 20 ? " " : "\n    ") << counts[i] << ",";
  out << "\n};\n\n";
  GenerateProsody(out);
  GenerateSignalTables(out);
  out << "}  // namespace saytone\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::cerr << "usage: saytone_tables_gen [--check] <file.cpp>\n";
    return 2;
  }
  const char* path = argv[argc - 1];
  std::string text = Generate();
  if (check) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream held;
    held << in.rdbuf();
    if (held.str() != text) {
      std::cerr << path << " is not what the generator writes; rebuild target saytone_tables_regenerate\n";
      return 1;
    }
    return 0;
  }
  std::ofstream out(path, std::ios::binary);
  out << text;
  return out ? 0 : 1;
}
