// Writes speech/lexbank/eng_lex_data.cpp, the English lexicon's built-in
// tables, and tools/lexbank_data/eng_stored_words.txt (the stored words, one
// a line, for the tests) from the CMU dictionary of festlex-cmu:
//   1. letters are aligned to the 97 letter-to-sound outputs by a few rounds
//      of Viterbi re-estimation;
//   2. a decision tree over the +-4 letter window is grown on every word
//      except the held-out ones (held_out.h);
//   3. the stored lexicon holds the words the tests use, every word with
//      variants, and the tree's failures among the shortest words, as
//      exclusive-or differences from the tree's phones;
//   4. variant entries (record, live) become edit lists of alternatives.
//
//   eng_lex_gen <cmudict-0.4.out> <eng_lex_data.cpp> <eng_stored_words.txt>
//   eng_lex_gen --check <cmudict-0.4.out> <eng_lex_data.cpp> <eng_stored_words.txt>
// --check exits 0 when both files are what would be written, 1 when not,
// 77 (skipped) when the dictionary is missing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "speech/lexbank/eng_pron_lex.h"
#include "tools/lexbank_data/cmu_dict.h"
#include "tools/lexbank_data/held_out.h"
#include "tools/lexbank_data/table_output.h"
#include "tools/testkit/speech/english_lexicon_writer.h"

namespace {

using namespace speech::lexbank;

constexpr int kSkipped = 77;
constexpr int kAlignRounds = 4;
constexpr size_t kStoredTarget = 5000;
constexpr size_t kPoolLimit = 60000;  // group offsets are 16-bit
constexpr int kMinSplit = 8;          // fewest samples a question is asked on
constexpr int kEndSymbol = 256;

// Words the tests and the examples read.
constexpr const char* kTestWords[] = {
    "HELLO", "WORLD", "RECORD", "LIVE", "CATS", "CAT", "DOG", "HOME", "CALL", "MY", "PHONE",
    "ZERO", "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE", "OPEN",
    "MUSIC", "STOP", "PLAY", "NEXT", "JOHN", "WE", "YOU", "THEY", "BOB", "BUS", "DAD", "BEE"};

struct Sample {
  uint8_t window[9];
  uint8_t target;
};

std::vector<std::vector<uint8_t>> g_output_phones;  // phone bytes of each output

std::vector<uint8_t> Bytes(const std::vector<std::string>& names) {
  std::vector<uint8_t> out;
  std::string joined;
  for (const std::string& n : names) joined += n + " ";
  EngPhonesFromNames(joined, &out);
  return out;
}

// Viterbi alignment of letters to outputs; empty when none exists.
std::vector<int> Align(const std::string& word, const std::vector<uint8_t>& phones,
                       const std::vector<std::vector<double>>& score) {
  size_t n = word.size(), m = phones.size();
  const double kNone = -1e30;
  std::vector<std::vector<double>> best(n + 1, std::vector<double>(m + 1, kNone));
  std::vector<std::vector<int>> from(n + 1, std::vector<int>(m + 1, -1));
  best[0][0] = 0;
  for (size_t i = 0; i < n; ++i) {
    int letter = word[i] == '\'' ? 26 : word[i] - 'A';
    for (size_t j = 0; j <= m; ++j) {
      if (best[i][j] <= kNone) continue;
      for (int o = 0; o < kEngLtsOutputCount; ++o) {
        const std::vector<uint8_t>& p = g_output_phones[o];
        if (j + p.size() > m || !std::equal(p.begin(), p.end(), phones.begin() + j)) continue;
        double s = best[i][j] + score[letter][o];
        if (s > best[i + 1][j + p.size()]) {
          best[i + 1][j + p.size()] = s;
          from[i + 1][j + p.size()] = o;
        }
      }
    }
  }
  if (best[n][m] <= kNone) return {};
  std::vector<int> out(n);
  size_t j = m;
  for (size_t i = n; i > 0; --i) {
    out[i - 1] = from[i][j];
    j -= g_output_phones[out[i - 1]].size();
  }
  return out;
}

int Feature(char c) {
  const char* p = std::strchr(kEngFeatures, c);
  return p == nullptr ? 0 : static_cast<int>(p - kEngFeatures);
}

int Majority(const std::vector<Sample>& samples, const std::vector<uint32_t>& set) {
  std::vector<int> counts(kEngLtsOutputCount, 0);
  for (uint32_t s : set) ++counts[samples[s].target];
  return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

double Entropy(const int* counts, int total) {
  double h = 0;
  for (int o = 0; o < kEngLtsOutputCount; ++o) {
    if (counts[o] > 0) {
      double p = static_cast<double>(counts[o]) / total;
      h -= counts[o] * std::log2(p);
    }
  }
  return h;
}

std::unique_ptr<testkit::EnglishTreeNode> Grow(const std::vector<Sample>& samples,
                                               const std::vector<uint32_t>& set, int depth) {
  int majority = Majority(samples, set);
  std::vector<int> all(kEngLtsOutputCount, 0);
  for (uint32_t s : set) ++all[samples[s].target];
  if (static_cast<int>(set.size()) < kMinSplit || all[majority] == static_cast<int>(set.size()) || depth > 40)
    return testkit::EnglishLeaf(majority);
  double parent = Entropy(all.data(), static_cast<int>(set.size()));
  int best_position = -1;
  double best_gain = 1e-9;
  std::vector<int> counts(kEngFeatureCount * kEngLtsOutputCount);
  for (int p = 0; p < 9; ++p) {
    if (p == 4 && depth > 0) continue;
    std::fill(counts.begin(), counts.end(), 0);
    int totals[kEngFeatureCount] = {};
    for (uint32_t s : set) {
      int f = samples[s].window[p];
      ++counts[f * kEngLtsOutputCount + samples[s].target];
      ++totals[f];
    }
    double h = 0;
    for (int f = 0; f < kEngFeatureCount; ++f) {
      if (totals[f] > 0) h += Entropy(&counts[f * kEngLtsOutputCount], totals[f]);
    }
    if (parent - h > best_gain) {
      best_gain = parent - h;
      best_position = p;
    }
  }
  if (best_position < 0) return testkit::EnglishLeaf(majority);
  auto node = std::make_unique<testkit::EnglishTreeNode>();
  node->position = best_position;
  std::vector<std::vector<uint32_t>> parts(kEngFeatureCount);
  for (uint32_t s : set) parts[samples[s].window[best_position]].push_back(s);
  for (int f = 0; f < kEngFeatureCount; ++f) {
    if (parts[f].empty()) continue;
    auto child = Grow(samples, parts[f], depth + 1);
    // Answers that only repeat the default leaf are left to it.
    if (child->output == majority) continue;
    node->answers.push_back({static_cast<uint8_t>(f), std::move(child)});
  }
  node->fallback = testkit::EnglishLeaf(majority);
  if (node->answers.empty()) return testkit::EnglishLeaf(majority);
  return node;
}

std::vector<uint8_t> Stressless(std::vector<uint8_t> phones) {
  for (uint8_t& b : phones) b = static_cast<uint8_t>((b & ~3) | kEngConsonantStress);
  return phones;
}

// Edit operations turning `base` into `target`; false when a position does
// not fit 5 bits or nothing differs.
bool EditOps(const std::vector<uint8_t>& base, const std::vector<uint8_t>& target, std::vector<uint16_t>* ops) {
  size_t n = base.size(), m = target.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (base[i - 1] != target[j - 1])});
    }
  }
  if (d[n][m] == 0) return false;
  std::vector<uint16_t> reversed;
  size_t i = n, j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && d[i][j] == d[i - 1][j - 1] + (base[i - 1] != target[j - 1])) {
      if (base[i - 1] != target[j - 1]) {
        if (i - 1 > 31) return false;
        reversed.push_back(testkit::EnglishEditOp(static_cast<int>(i - 1), 0, target[j - 1] / 4, false, false));
      }
      --i;
      --j;
    } else if (i > 0 && d[i][j] == d[i - 1][j] + 1) {
      if (i - 1 > 31) return false;
      reversed.push_back(testkit::EnglishEditOp(static_cast<int>(i - 1), 1, 0, false, false));
      --i;
    } else {
      if (i > 31) return false;
      reversed.push_back(testkit::EnglishEditOp(static_cast<int>(i), 2, target[j - 1] / 4, false, false));
      --j;
    }
  }
  // Applied in base order; an insertion before a position comes before the
  // operation at that position.
  ops->insert(ops->end(), reversed.rbegin(), reversed.rend());
  return true;
}

std::string CodeTable(const std::string& name, const std::vector<testkit::HuffEntry>& codes) {
  std::string out = "const EngHuffCode " + name + "[] = {\n";
  for (const auto& c : codes) {
    out += "    {" + std::to_string(c.code) + "u, " + std::to_string(c.length) + ", " +
           std::to_string(c.symbol & 0xFF) + "},\n";
  }
  return out + "};\n\n";
}

template <typename T>
std::string WordTable(const std::string& type, const std::string& name, const std::vector<T>& values) {
  std::string out = "const " + type + " " + name + "[] = {\n";
  for (size_t i = 0; i < values.size(); ++i) {
    out += std::to_string(values[i]) + ",";
    if (i % 16 == 15 || i + 1 == values.size()) out += "\n";
  }
  return out + "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  bool check = argc == 5 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 4 && !check) {
    std::fprintf(stderr, "usage: eng_lex_gen [--check] <cmudict-0.4.out> <data .cpp> <stored words .txt>\n");
    return 2;
  }
  int a = check ? 2 : 1;
  std::vector<lexbank_data::CmuEntry> dict = lexbank_data::ReadCmuDict(argv[a]);
  if (dict.empty()) {
    std::fprintf(stderr, "no dictionary at %s\n", argv[a]);
    return check ? kSkipped : 1;
  }
  for (int o = 0; o < kEngLtsOutputCount; ++o) {
    std::vector<uint8_t> p;
    EngPhonesFromNames(kEngLtsOutputs[o], &p);
    g_output_phones.push_back(p);
  }
  // Primary pronunciations and variants.
  std::map<std::string, std::vector<std::vector<uint8_t>>> words;
  std::vector<std::string> order;
  for (const auto& e : dict) {
    auto& prons = words[e.word];
    if (prons.empty()) order.push_back(e.word);
    std::vector<uint8_t> b = Bytes(e.phones);
    if (std::find(prons.begin(), prons.end(), b) == prons.end()) prons.push_back(b);
  }

  // 1. Alignment.
  std::vector<std::vector<double>> score(27, std::vector<double>(kEngLtsOutputCount));
  for (int l = 0; l < 27; ++l) {
    bool vowel_letter = std::strchr("AEIOUY", 'A' + l) != nullptr && l < 26;
    for (int o = 0; o < kEngLtsOutputCount; ++o) {
      const auto& p = g_output_phones[o];
      double s = 0.1;
      if (p.empty()) {
        s = 0.3;
      } else {
        bool vowel_out = (p[0] & 3) != kEngConsonantStress;
        if (vowel_out == vowel_letter) s = 1.0;
        if (p.size() > 1) s *= 0.3;
      }
      score[l][o] = std::log(s);
    }
  }
  std::map<std::string, std::vector<int>> alignment;
  for (int round = 0; round < kAlignRounds; ++round) {
    std::vector<std::vector<double>> counts(27, std::vector<double>(kEngLtsOutputCount, 0.01));
    alignment.clear();
    for (const std::string& w : order) {
      if (lexbank_data::HeldOutWord(w)) continue;
      std::vector<int> al = Align(w, words[w][0], score);
      if (al.empty()) continue;
      for (size_t i = 0; i < w.size(); ++i) counts[w[i] == '\'' ? 26 : w[i] - 'A'][al[i]] += 1;
      alignment[w] = al;
    }
    for (int l = 0; l < 27; ++l) {
      double total = 0;
      for (double c : counts[l]) total += c;
      for (int o = 0; o < kEngLtsOutputCount; ++o) score[l][o] = std::log(counts[l][o] / total);
    }
  }

  // 2. The tree.
  std::vector<Sample> samples;
  for (const auto& [w, al] : alignment) {
    std::string padded = "@@@@" + w + "@@@@";
    for (size_t i = 0; i < w.size(); ++i) {
      Sample s;
      for (int p = 0; p < 9; ++p) s.window[p] = static_cast<uint8_t>(Feature(padded[i + p]));
      s.target = static_cast<uint8_t>(al[i]);
      samples.push_back(s);
    }
  }
  std::vector<uint32_t> all(samples.size());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  // The root asks for the letter itself.
  auto root = std::make_unique<testkit::EnglishTreeNode>();
  root->position = 4;
  {
    std::vector<std::vector<uint32_t>> parts(kEngFeatureCount);
    for (uint32_t s : all) parts[samples[s].window[4]].push_back(s);
    for (int f = 0; f < kEngFeatureCount; ++f) {
      if (!parts[f].empty()) root->answers.push_back({static_cast<uint8_t>(f), Grow(samples, parts[f], 1)});
    }
    root->fallback = testkit::EnglishLeaf(0);
  }
  std::vector<uint8_t> tree = testkit::WriteEnglishTree(*root);
  EngLexData rules_only;
  rules_only.tree = tree.data();
  rules_only.tree_size = tree.size();

  // 3. The stored words.
  std::set<std::string> chosen;
  for (const char* w : kTestWords) chosen.insert(w);
  for (const auto& [w, prons] : words) {
    if (prons.size() > 1 && !lexbank_data::HeldOutWord(w)) chosen.insert(w);
  }
  std::vector<std::string> by_length = order;
  std::stable_sort(by_length.begin(), by_length.end(),
                   [](const std::string& x, const std::string& y) { return x.size() < y.size(); });
  std::map<std::string, std::vector<uint8_t>> stored;
  size_t pool_estimate = 0;
  auto store = [&](const std::string& w) {
    std::vector<uint8_t> rules;
    EngLetterToSound(rules_only, w, &rules);
    const std::vector<uint8_t>& truth = words[w][0];
    rules.resize(truth.size(), 0);
    std::vector<uint8_t> diff(truth.size());
    for (size_t i = 0; i < truth.size(); ++i) diff[i] = static_cast<uint8_t>(truth[i] ^ rules[i]);
    stored[w] = diff;
    pool_estimate += 2 + w.size() / 2 + truth.size() / 2;
  };
  for (const std::string& w : chosen) store(w);
  for (const std::string& w : by_length) {
    if (stored.size() >= kStoredTarget || pool_estimate >= kPoolLimit) break;
    if (stored.count(w) || lexbank_data::HeldOutWord(w)) continue;
    if (w.size() == 1 && std::strchr("AEIOUY", w[0]) == nullptr) continue;  // spelled, never looked up
    std::vector<uint8_t> rules;
    EngLetterToSound(rules_only, w, &rules);
    if (rules != words[w][0]) store(w);
  }

  // Codes.
  std::map<int, uint64_t> letter_counts, phone_counts, key_counts;
  for (int s = 0; s < 27; ++s) letter_counts[s] = 1;
  for (int s = 0; s < 28; ++s) key_counts[s] = 1;
  for (const auto& [w, diff] : stored) {
    for (int s : testkit::EnglishLetterSymbols(w)) ++letter_counts[s];
    for (uint8_t b : diff) ++phone_counts[b];
    ++phone_counts[kEndSymbol];
  }
  std::vector<testkit::HuffEntry> letter_codes = testkit::EnglishHuffman(letter_counts);
  std::vector<testkit::HuffEntry> phone_codes = testkit::EnglishHuffman(phone_counts);
  // The end code goes last.
  auto end_it = std::find_if(phone_codes.begin(), phone_codes.end(),
                             [](const testkit::HuffEntry& e) { return e.symbol == kEndSymbol; });
  testkit::HuffEntry end = *end_it;
  phone_codes.erase(end_it);
  std::vector<testkit::EnglishPoolEntry> entries;
  for (const auto& [w, diff] : stored) entries.push_back({w, diff});
  testkit::EnglishPool pool = testkit::WriteEnglishPool(entries, letter_codes, phone_codes, end, kEngMaxKeyBits);
  phone_codes.push_back(end);

  // 4. Variants.
  std::vector<uint16_t> ops;
  std::map<std::string, uint16_t> word_ops;
  for (const auto& [w, prons] : words) {
    if (prons.size() < 2 || !stored.count(w)) continue;
    std::vector<uint8_t> base = Stressless(prons[0]);
    std::vector<uint16_t> word_list;
    for (size_t k = 1; k < prons.size(); ++k) {
      std::vector<uint16_t> variant;
      if (!EditOps(base, Stressless(prons[k]), &variant)) continue;
      variant.back() |= 2;
      word_list.insert(word_list.end(), variant.begin(), variant.end());
    }
    if (word_list.empty()) continue;
    word_list.back() |= 1;
    word_ops[w] = static_cast<uint16_t>(ops.size());
    ops.insert(ops.end(), word_list.begin(), word_list.end());
  }
  for (const auto& [w, index] : word_ops) {
    for (int s : testkit::EnglishLetterSymbols(w)) ++key_counts[s];
    ++key_counts[27];
  }
  std::vector<testkit::HuffEntry> key_codes = testkit::EnglishHuffman(key_counts);
  testkit::HuffEntry key_end = key_codes[27];
  key_codes.erase(key_codes.begin() + 27);
  key_codes.insert(key_codes.begin() + kEngKeyEndEntry, key_end);
  std::vector<uint8_t> multi_index = testkit::WriteEnglishMultiIndex(word_ops, key_codes, kEngKeyEndEntry);

  std::string text =
      "// Generated by tools/lexbank_data/eng_lex_gen from the CMU dictionary of\n"
      "// festlex-cmu. Do not edit.\n"
      "#include \"speech/lexbank/eng_pron_lex.h\"\n\n"
      "namespace speech {\nnamespace lexbank {\n\nnamespace {\n\n";
  text += CodeTable("kLetterCodes", letter_codes);
  text += CodeTable("kPhoneCodes", phone_codes);
  text += CodeTable("kKeyCodes", key_codes);
  text += lexbank_data::ByteTable("kPool", pool.pool);
  text += WordTable("uint16_t", "kGroupOffset", pool.group_offset);
  text += WordTable("uint16_t", "kGroupFirst", pool.group_first);
  text += lexbank_data::ByteTable("kTree", tree);
  text += lexbank_data::ByteTable("kMultiIndex", multi_index);
  text += WordTable("uint16_t", "kMultiOps", ops);
  text +=
      "EngLexData BuiltIn() {\n"
      "  EngLexData d;\n"
      "  d.letter_codes = kLetterCodes;\n"
      "  d.letter_code_count = sizeof(kLetterCodes) / sizeof(kLetterCodes[0]);\n"
      "  d.phone_codes = kPhoneCodes;\n"
      "  d.phone_code_count = sizeof(kPhoneCodes) / sizeof(kPhoneCodes[0]);\n"
      "  d.key_codes = kKeyCodes;\n"
      "  d.key_code_count = sizeof(kKeyCodes) / sizeof(kKeyCodes[0]);\n"
      "  d.pool = kPool;\n"
      "  d.pool_size = kPoolSize;\n"
      "  d.group_offset = kGroupOffset;\n"
      "  d.group_first = kGroupFirst;\n"
      "  d.group_count = sizeof(kGroupFirst) / sizeof(kGroupFirst[0]);\n"
      "  d.entry_count = " + std::to_string(pool.entry_count) + ";\n"
      "  d.tree = kTree;\n"
      "  d.tree_size = kTreeSize;\n"
      "  d.multi_index = kMultiIndex;\n"
      "  d.multi_index_size = kMultiIndexSize;\n"
      "  d.multi_ops = kMultiOps;\n"
      "  d.multi_op_count = sizeof(kMultiOps) / sizeof(kMultiOps[0]);\n"
      "  return d;\n"
      "}\n\n"
      "}  // namespace\n\n"
      "const EngLexData& EngBuiltInData() {\n"
      "  static const EngLexData data = BuiltIn();\n"
      "  return data;\n"
      "}\n\n"
      "}  // namespace lexbank\n}  // namespace speech\n";
  std::string list;
  for (const auto& [w, diff] : stored) list += w + "\n";
  std::fprintf(stderr, "stored %zu words, pool %zu bytes, tree %zu bytes, %zu variant words\n", stored.size(),
               pool.pool.size(), tree.size(), word_ops.size());
  int rc = lexbank_data::WriteOrCheck(argv[a + 1], text, check);
  int rc2 = lexbank_data::WriteOrCheck(argv[a + 2], list, check);
  return rc != 0 ? rc : rc2;
}
