// Writes speech/lexbank/chi_lex_data.cpp, the Chinese lexicon's two built-in
// blocks, from the Unihan database (Unihan_Readings.txt.bz2 of the Debian
// package unicode-data) and the word lists below:
//   - every BMP character with a kMandarin reading inside the syllable
//     inventory gets that (first) reading;
//   - its other kHanyuPinlu and kTGHZ2013 readings go to the tone table;
//   - the curated words, composite words and surnames below.
//
//   chi_lex_gen <Unihan_Readings.txt.bz2> <output .cpp>
//   chi_lex_gen --check <Unihan_Readings.txt.bz2> <existing .cpp>
// --check exits 0 when the file is what would be written, 1 when it
// differs, 77 (skipped) when the data is missing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "speech/bsr/bsr_string.h"
#include "speech/lexbank/chi_phones.h"
#include "tools/lexbank_data/table_output.h"
#include "tools/testkit/speech/chinese_lexicon_writer.h"

namespace {

using speech::lexbank::ChiSyllable;
using speech::lexbank::PinyinToSyllable;

constexpr int kSkipped = 77;

// Words with their own readings (space-separated pinyin with tone digits).
struct CuratedWord {
  const char* text;
  const char* reading;
  const char* other;  // another reading for the tone table, or null
};
constexpr CuratedWord kWords[] = {
    {"银行", "yin2 hang2", nullptr},     {"行人", "xing2 ren2", nullptr},
    {"重要", "zhong4 yao4", nullptr},    {"重复", "chong2 fu4", nullptr},
    {"重新", "chong2 xin1", nullptr},    {"音乐", "yin1 yue4", nullptr},
    {"快乐", "kuai4 le4", nullptr},      {"长大", "zhang3 da4", nullptr},
    {"长城", "chang2 cheng2", nullptr},  {"行长", "hang2 zhang3", "xing2 zhang3"},
    {"还是", "hai2 shi4", nullptr},      {"还书", "huan2 shu1", nullptr},
    {"睡觉", "shui4 jiao4", nullptr},    {"觉得", "jue2 de5", nullptr},
    {"谢谢", "xie4 xie5", nullptr},      {"你好", "ni3 hao3", nullptr},
    {"中国", "zhong1 guo2", nullptr},    {"北京", "bei3 jing1", nullptr},
    {"上海", "shang4 hai3", nullptr},    {"电话", "dian4 hua4", nullptr},
    {"号码", "hao4 ma3", nullptr},       {"打电话", "da3 dian4 hua4", nullptr},
    {"为了", "wei4 le5", nullptr},       {"因为", "yin1 wei4", nullptr},
    {"什么", "shen2 me5", nullptr},      {"东西", "dong1 xi5", "dong1 xi1"},
    {"地方", "di4 fang5", "di4 fang1"},  {"大夫", "dai4 fu5", "da4 fu1"},
    {"朝阳", "zhao1 yang2", "chao2 yang2"}, {"调查", "diao4 cha2", nullptr},
    {"音调", "yin1 diao4", nullptr},     {"数学", "shu4 xue2", nullptr},
    {"数一数", "shu3 yi5 shu3", nullptr}, {"银行卡", "yin2 hang2 ka3", nullptr},
    {"一路平安", "yi1 lu4 ping2 an1", nullptr}, {"自行车", "zi4 xing2 che1", nullptr},
    {"尉迟", "yu4 chi2", nullptr},       {"万俟", "mo4 qi2", nullptr},
    {"单于", "chan2 yu2", nullptr},      {"长孙", "zhang3 sun1", nullptr},
    {"欧阳", "ou1 yang2", nullptr},      {"司马", "si1 ma3", nullptr},
    {"诸葛", "zhu1 ge3", nullptr},       {"上官", "shang4 guan1", nullptr},
};

// Words read character by character (keys only).
constexpr const char* kComposites[] = {
    "我们", "你们", "他们", "今天", "明天", "昨天", "打开", "关闭", "音量", "导航",
    "回家", "公司", "时间", "地图", "手机", "短信", "拨打", "联系人", "开始", "结束",
    "取消", "确定", "下一首", "上一首", "播放", "暂停"};

// Surname characters and their surname readings.
constexpr std::pair<const char*, const char*> kSurnames[] = {
    {"单", "shan4"}, {"曾", "zeng1"}, {"解", "xie4"}, {"区", "ou1"},  {"仇", "qiu2"},
    {"朴", "piao2"}, {"查", "zha1"},  {"盖", "ge3"},  {"覃", "qin2"}, {"缪", "miao4"},
    {"乐", "yue4"},  {"种", "chong2"}, {"秘", "bi4"}, {"召", "shao4"}, {"华", "hua4"},
    {"任", "ren2"},  {"员", "yun4"},  {"黑", "he4"},  {"重", "chong2"}, {"长", "chang2"},
    {"翟", "zhai2"}, {"尉", "yu4"},   {"沈", "shen3"}, {"柏", "bai3"}, {"纪", "ji3"},
    {"区", "ou1"},   {"过", "guo1"},  {"句", "gou1"}, {"繁", "po2"},  {"折", "she2"},
    {"费", "fei4"}};

constexpr const char* kTwoCharacterSurnames[] = {"欧阳", "司马", "上官", "诸葛", "尉迟",
                                                  "万俟", "单于", "长孙"};

// UTF-8 of the tone-marked vowels: base letter and tone.
struct Marked {
  const char* utf8;
  const char* base;
  int tone;
};
constexpr Marked kMarked[] = {
    {"ā", "a", 1}, {"á", "a", 2}, {"ǎ", "a", 3}, {"à", "a", 4}, {"ē", "e", 1}, {"é", "e", 2},
    {"ě", "e", 3}, {"è", "e", 4}, {"ī", "i", 1}, {"í", "i", 2}, {"ǐ", "i", 3}, {"ì", "i", 4},
    {"ō", "o", 1}, {"ó", "o", 2}, {"ǒ", "o", 3}, {"ò", "o", 4}, {"ū", "u", 1}, {"ú", "u", 2},
    {"ǔ", "u", 3}, {"ù", "u", 4}, {"ǖ", "v", 1}, {"ǘ", "v", 2}, {"ǚ", "v", 3}, {"ǜ", "v", 4},
    {"ü", "v", 0}};

// Tone-marked pinyin ("xíng") or pinyin with a tone digit ("xing2") to a
// syllable code; empty when outside the inventory.
std::vector<uint8_t> Syllable(const std::string& pinyin) {
  std::string plain;
  int tone = 5;
  for (size_t i = 0; i < pinyin.size();) {
    bool matched = false;
    for (const Marked& m : kMarked) {
      size_t n = std::strlen(m.utf8);
      if (pinyin.compare(i, n, m.utf8) == 0) {
        plain += m.base;
        if (m.tone != 0) tone = m.tone;
        i += n;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    char c = pinyin[i++];
    if (c >= '1' && c <= '5') {
      tone = c - '0';
    } else if (c >= 'a' && c <= 'z') {
      plain += c;
    } else {
      return {};
    }
  }
  ChiSyllable s;
  if (!PinyinToSyllable(plain, &s)) return {};
  return testkit::ChineseSyllableCode(s.initial, s.final_phone, tone);
}

std::u16string Utf16(const std::string& utf8) {
  std::vector<BsrWchar> out(utf8.size() + 1, 0);
  bsr_UTF8ToUTF16(utf8.c_str(), -1, out.data(), static_cast<int32_t>(out.size()));
  return std::u16string(out.begin(), out.begin() + bsr_wcslen(out.data()));
}

std::vector<std::string> Split(const std::string& s, char separator) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(s);
  while (std::getline(in, field, separator)) {
    if (!field.empty()) out.push_back(field);
  }
  return out;
}

std::vector<uint8_t> Reading(const std::string& pinyin_words) {
  std::vector<uint8_t> out;
  for (const std::string& p : Split(pinyin_words, ' ')) {
    std::vector<uint8_t> s = Syllable(p);
    if (s.empty()) {
      std::fprintf(stderr, "reading outside the inventory: %s\n", p.c_str());
      std::exit(2);
    }
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

struct CharData {
  std::vector<uint8_t> main;
  std::vector<std::vector<uint8_t>> others;
};

bool ReadUnihan(const std::string& path, std::map<char16_t, CharData>* chars) {
  std::ifstream probe(path);
  if (!probe) return false;
  std::string command = "bzcat '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::map<char16_t, std::vector<std::string>> alternative_text;
  char line[8192];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    if (std::strncmp(line, "U+", 2) != 0) continue;
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    std::vector<std::string> fields = Split(s, '\t');
    if (fields.size() < 3) continue;
    unsigned long cp = std::strtoul(fields[0].c_str() + 2, nullptr, 16);
    if (cp > 0xFFFF) continue;
    char16_t c = static_cast<char16_t>(cp);
    if (fields[1] == "kMandarin") {
      std::vector<std::string> readings = Split(fields[2], ' ');
      std::vector<uint8_t> code = readings.empty() ? std::vector<uint8_t>() : Syllable(readings[0]);
      if (!code.empty()) (*chars)[c].main = code;
    } else if (fields[1] == "kHanyuPinlu" || fields[1] == "kTGHZ2013") {
      for (std::string r : Split(fields[2], ' ')) {
        size_t colon = r.find(':');
        if (colon != std::string::npos) r = r.substr(colon + 1);
        size_t paren = r.find('(');
        if (paren != std::string::npos) r = r.substr(0, paren);
        alternative_text[c].push_back(r);
      }
    }
  }
  pclose(pipe);
  for (auto& [c, data] : *chars) {
    for (const std::string& r : alternative_text[c]) {
      std::vector<uint8_t> code = Syllable(r);
      if (code.empty() || code == data.main) continue;
      bool known = false;
      for (const auto& o : data.others) known = known || o == code;
      if (!known) data.others.push_back(code);
    }
  }
  return !chars->empty();
}

}  // namespace

int main(int argc, char** argv) {
  bool check = argc == 4 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 3 && !check) {
    std::fprintf(stderr, "usage: chi_lex_gen [--check] <Unihan_Readings.txt.bz2> <output .cpp>\n");
    return 2;
  }
  std::string unihan = argv[check ? 2 : 1];
  std::string output = argv[check ? 3 : 2];
  std::map<char16_t, CharData> chars;
  if (!ReadUnihan(unihan, &chars)) {
    std::fprintf(stderr, "no Unihan readings at %s\n", unihan.c_str());
    return check ? kSkipped : 1;
  }
  testkit::ChineseLexiconSpec spec;
  std::vector<testkit::ChineseToneEntry> tones;
  for (const auto& [c, data] : chars) {
    if (data.main.empty()) continue;
    spec.characters[c] = data.main;
    if (!data.others.empty()) tones.push_back({std::u16string(1, c), data.others});
  }
  for (const CuratedWord& w : kWords) {
    spec.words.push_back({Utf16(w.text), Reading(w.reading)});
    if (w.other != nullptr) tones.push_back({Utf16(w.text), {Reading(w.other)}});
  }
  for (const char* c : kComposites) spec.composites.push_back(Utf16(c));
  std::set<char16_t> seen;
  for (const auto& [text, reading] : kSurnames) {
    char16_t c = Utf16(text)[0];
    if (seen.insert(c).second) spec.surname_characters.push_back({c, Reading(reading)});
  }
  for (const char* s : kTwoCharacterSurnames) spec.two_character_surnames.push_back(Utf16(s));

  std::vector<uint8_t> single = testkit::WriteChineseSinglePron(spec);
  std::vector<uint8_t> multi = testkit::WriteChineseToneTable(tones);
  std::string text =
      "// Generated by tools/lexbank_data/chi_lex_gen from the Unihan readings of\n"
      "// unicode-data and the word lists in the generator. Do not edit.\n"
      "#include \"speech/lexbank/chi_pron_lex.h\"\n\n"
      "namespace speech {\nnamespace lexbank {\n\n";
  text += lexbank_data::ByteTable("kChiLexSinglePron", single);
  text += lexbank_data::ByteTable("kChiLexMultiPron", multi);
  text += "}  // namespace lexbank\n}  // namespace speech\n";
  return lexbank_data::WriteOrCheck(output, text, check);
}
