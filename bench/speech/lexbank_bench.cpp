// The lexicons' lookups against a hash map of the same pronunciations
// already decoded (std::unordered_map, the peer), in the same run:
//   - English words per second: stored words (Huffman decode plus the
//     letter-to-sound prediction they are stored against) and words only the
//     letter-to-sound tree reads;
//   - Chinese 10-character sentences per second (segmentation, lookups and
//     tone-table alternatives).
// Ratios below 1 mean the compact lexicon is slower than the decoded map;
// what it buys is the size of the deliverable.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/rate_reporter.h"
#include "speech/lexbank/chi_pron_lex.h"
#include "speech/lexbank/eng_pron_lex.h"

namespace {

using namespace speech::lexbank;

// Filled once by MakeData before a benchmark runs and only read afterwards. Lexicon and HashMap
// index them modulo their size, so none may be empty.
std::vector<std::u16string> g_stored, g_rules, g_sentences;

// Widens byte by byte, one code unit per char, which suits ASCII words; a multi-byte UTF-8
// character would come out as several units.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Hands the lexicon a zero-terminated copy of the text and leaves its first pronunciation (index
// 0) in phones. The buffers are sized before the call from the length with its terminator: a
// nine-letter word gives 10 units and room for 16 * 10 + 16 = 176 phones. get_pron returns the
// count that phones is then cut to, with a negative count treated as 0.
void Pronounce(LexObject* lex, const std::u16string& text, std::vector<uint8_t>* phones) {
  std::vector<BsrWchar> w(text.begin(), text.end());
  w.push_back(0);
  phones->resize(16 * w.size() + 16);
  std::vector<uint8_t> tones(phones->size()), seg(w.size());
  if (lex->functions.num_pron(lex, w.data(), 0) > 0) {
    int32_t n = lex->functions.get_pron(lex, w.data(), 0, phones->data(), tones.data(), seg.data(), 0);
    phones->resize(n > 0 ? n : 0);
  }
}

// Times one whole Pronounce call per iteration, so its copy of the text and its scratch vectors
// are part of the measured cost. phones lives outside the loop and keeps its capacity from one
// call to the next.
void Lexicon(benchmark::State& state, LexObject* lex, const std::vector<std::u16string>& texts) {
  std::vector<uint8_t> phones;
  size_t i = 0;
  for (auto _ : state) {
    Pronounce(lex, texts[i++ % texts.size()], &phones);
    benchmark::DoNotOptimize(phones.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// The same lexicon fills the map before the timed loop, so only the hashing and the find are
// measured. Each text was inserted first, hence find cannot miss and the iterator needs no check
// against end().
void HashMap(benchmark::State& state, LexObject* lex, const std::vector<std::u16string>& texts) {
  std::unordered_map<std::u16string, std::vector<uint8_t>> map;
  // A text that occurs twice reuses its entry and is simply pronounced again into it.
  for (const auto& t : texts) Pronounce(lex, t, &map[t]);
  size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(texts[i++ % texts.size()]);
    benchmark::DoNotOptimize(it->second.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_EnglishStored(benchmark::State& state) {
  LexObject* lex = EngPronLexCreateBuiltIn();
  Lexicon(state, lex, g_stored);
  lex->functions.destroy(lex);
}
void BM_EnglishStoredHashMap(benchmark::State& state) {
  LexObject* lex = EngPronLexCreateBuiltIn();
  HashMap(state, lex, g_stored);
  lex->functions.destroy(lex);
}
void BM_EnglishRules(benchmark::State& state) {
  LexObject* lex = EngPronLexCreateBuiltIn();
  Lexicon(state, lex, g_rules);
  lex->functions.destroy(lex);
}
void BM_EnglishRulesHashMap(benchmark::State& state) {
  LexObject* lex = EngPronLexCreateBuiltIn();
  HashMap(state, lex, g_rules);
  lex->functions.destroy(lex);
}
void BM_ChineseSentence(benchmark::State& state) {
  LexObject* lex = ChiPronLexCreateBuiltIn();
  Lexicon(state, lex, g_sentences);
  lex->functions.destroy(lex);
}
void BM_ChineseSentenceHashMap(benchmark::State& state) {
  LexObject* lex = ChiPronLexCreateBuiltIn();
  HashMap(state, lex, g_sentences);
  lex->functions.destroy(lex);
}

BENCHMARK(BM_EnglishStored);
BENCHMARK(BM_EnglishStoredHashMap);
BENCHMARK(BM_EnglishRules);
BENCHMARK(BM_EnglishRulesHashMap);
BENCHMARK(BM_ChineseSentence);
BENCHMARK(BM_ChineseSentenceHashMap);

// Returns false when no stored word could be read, so that main stops before a benchmark divides
// by an empty list's size. At most 1000 lines are kept.
bool MakeData() {
  std::ifstream in(LEXBANK_STORED_WORDS);
  for (std::string w; std::getline(in, w) && g_stored.size() < 1000;) g_stored.push_back(Wide(w));
  if (g_stored.empty()) {
    std::fprintf(stderr, "no stored words at %s\n", LEXBANK_STORED_WORDS);
    return false;
  }
  // Words of letters the lexicon does not store: the tree reads them.
  std::mt19937 random(7);
  // Three draws from ten syllables make nine-letter words such as PROTENMAR, and repeats can
  // occur. The fixed seed gives the same list in each run. The modulus 10 below has to follow the
  // number of syllables.
  const char* syllables[] = {"PRO", "TEN", "MAR", "LIS", "DOR", "QUE", "VIN", "SHA", "BEL", "TRO"};
  for (int i = 0; i < 1000; ++i) {
    std::string w;
    for (int k = 0; k < 3; ++k) w += syllables[random() % 10];
    g_rules.push_back(Wide(w));
  }
  const char16_t common[] = u"我们你他的是在有个人这中大为上来说国年着就那和要出也得里后自以会家可下而过天去能对小多然于心学么之都好看起发当没成只如事把还用第样道想作种开美总从无情己面最女但现前些所同日手又行意动方期它头经长儿回位分爱老因很给名法间斯知世什两次使身者被高已亲其进此话常与活正感";
  for (int i = 0; i < 1000; ++i) {
    std::u16string s;
    // sizeof counts bytes: dividing by 2 gives the code units, and the 1 taken off keeps the
    // terminating zero out of the draw. The generator carries on from the words above, so changing
    // how many of those are made changes the sentences too.
    for (int k = 0; k < 10; ++k) s += common[random() % (sizeof(common) / 2 - 1)];
    g_sentences.push_back(s);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!MakeData()) return 1;
  bench::RateReporter reporter("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Divides lexicon rate by map rate, for example 50000 / 1000000 = 0.0500, and prints 0 when the
  // peer has no positive rate to divide by.
  auto ratio = [&reporter](const char* ours, const char* peer) {
    double a = reporter.Rate(ours), b = reporter.Rate(peer);
    std::printf("%-22s %12.0f items/s, hash map %12.0f items/s, ratio %.4f\n", ours, a, b, b > 0 ? a / b : 0);
  };
  // These strings are looked up in the reporter, so they must match the registered benchmark names
  // exactly.
  ratio("BM_EnglishStored", "BM_EnglishStoredHashMap");
  ratio("BM_EnglishRules", "BM_EnglishRulesHashMap");
  ratio("BM_ChineseSentence", "BM_ChineseSentenceHashMap");
  benchmark::Shutdown();
  return 0;
}
