/*
 * Serialises Chinese dictionary data into two binary tables. WriteChineseSinglePron() puts
 * surnames, single characters, words and composites behind a fixed head, filling in each offset as
 * its section begins; WriteChineseToneTable() writes four sections, one per text length. Texts and
 * their sounds are stored as separate arrays, so both must be written in the same sorted order.
 */
#include "tools/testkit/speech/chinese_lexicon_writer.h"

#include <algorithm>

#include "tools/testkit/speech/speech_model_writer.h"

namespace testkit {

namespace {

// UTF-16LE bytes of a word: the order the reader's binary search expects.
std::vector<uint8_t> WordBytes(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  // U+4E2D becomes 2D 4E, so sorting these bytes compares the low byte of a character first,
  // unlike sorting the text itself.
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

void Append(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
  out->insert(out->end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> ChineseSyllableCode(int initial, int final_phone, int tone) {
  // The four tone bits are split over the top two bits of both bytes: initial 5, final 10 and tone
  // 6 give 0x85 and 0x4A.
  return {static_cast<uint8_t>((initial & 0x3F) | ((tone & 3) << 6)),
          static_cast<uint8_t>((final_phone & 0x3F) | (((tone >> 2) & 3) << 6))};
}

std::vector<uint8_t> WriteChineseSinglePron(const ChineseLexiconSpec& spec) {
  constexpr size_t kHeadSize = 76;
  constexpr int kBuckets = 256;
  std::vector<ChineseWord> words[5];
  for (const ChineseWord& w : spec.words) {
    // Words of other lengths are left out. The length itself is the array index, so slots 0 and 1
    // stay empty.
    if (w.text.size() >= 2 && w.text.size() <= 4) words[w.text.size()].push_back(w);
  }
  std::vector<std::vector<uint8_t>> composites[5];
  for (const std::u16string& c : spec.composites) {
    if (c.size() >= 2 && c.size() <= 4) composites[c.size()].push_back(WordBytes(c));
  }
  for (int n = 2; n <= 4; ++n) {
    std::sort(words[n].begin(), words[n].end(), [](const ChineseWord& a, const ChineseWord& b) {
      return WordBytes(a.text) < WordBytes(b.text);
    });
    std::sort(composites[n].begin(), composites[n].end());
  }
  // Characters by bucket (low byte), high bytes sorted within.
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> buckets[kBuckets];
  for (const auto& [c, syllable] : spec.characters) {
    buckets[c & 0xFF].push_back({static_cast<uint8_t>(c >> 8), syllable});
  }

  std::vector<uint8_t> out(kHeadSize, 0);
  PutAt32(&out, 0, spec.magic);
  auto put16 = [&out](size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(4, static_cast<uint32_t>(spec.characters.size()));
  for (int n = 2; n <= 4; ++n) {
    put16(6 + 2 * (n - 2), static_cast<uint32_t>(words[n].size()));
    put16(12 + 2 * (n - 2), static_cast<uint32_t>(composites[n].size()));
  }
  put16(18, kBuckets);
  out[22] = 0;
  out[23] = 4;
  out[24] = static_cast<uint8_t>(spec.surname_characters.size());
  out[25] = static_cast<uint8_t>(spec.two_character_surnames.size());

  // Each offset is the size of the output just before its section is appended, so the order of
  // statements is the layout. A 16-bit field reaches only offsets below 65536, which is why its
  // sections must stay near the front.
  put16(26, static_cast<uint32_t>(out.size()));
  for (const auto& s : spec.surname_characters) PutU16(&out, s.first);
  put16(28, static_cast<uint32_t>(out.size()));
  for (const auto& s : spec.surname_characters) Append(&out, s.second);
  put16(30, static_cast<uint32_t>(out.size()));
  for (const std::u16string& s : spec.two_character_surnames) Append(&out, WordBytes(s.substr(0, 2)));

  put16(20, static_cast<uint32_t>(out.size()));
  uint32_t entry = 0;
  // Writes one total more than there are buckets, so bucket b spans entries index[b] to index[b +
  // 1]: sizes 2, 0 and 3 give 0, 2, 2, 5.
  for (int b = 0; b <= kBuckets; ++b) {
    PutU16(&out, entry);
    if (b < kBuckets) entry += static_cast<uint32_t>(buckets[b].size());
  }
  PutAt32(&out, 32, static_cast<uint32_t>(out.size()));
  for (auto& bucket : buckets) {
    // Sorts in place, so the syllable loop below meets the entries in the same order.
    std::sort(bucket.begin(), bucket.end());
    for (const auto& e : bucket) PutU8(&out, e.first);
  }
  PutAt32(&out, 36, static_cast<uint32_t>(out.size()));
  for (const auto& bucket : buckets) {
    for (const auto& e : bucket) Append(&out, e.second);
  }
  for (int n = 2; n <= 4; ++n) {
    PutAt32(&out, 40 + 8 * (n - 2), static_cast<uint32_t>(out.size()));
    for (const ChineseWord& w : words[n]) Append(&out, WordBytes(w.text));
    PutAt32(&out, 44 + 8 * (n - 2), static_cast<uint32_t>(out.size()));
    for (const ChineseWord& w : words[n]) Append(&out, w.syllables);
  }
  for (int n = 2; n <= 4; ++n) {
    PutAt32(&out, 64 + 4 * (n - 2), static_cast<uint32_t>(out.size()));
    for (const auto& c : composites[n]) Append(&out, c);
  }
  return out;
}

std::vector<uint8_t> WriteChineseToneTable(const std::vector<ChineseToneEntry>& entries,
                                           const std::string& text) {
  std::vector<uint8_t> out(text.begin(), text.end());
  // The text is cut or zero-filled to 16 bytes. Four 32-bit offsets follow, so the first section
  // starts at byte 32.
  out.resize(16, 0);
  size_t offsets = out.size();
  out.resize(offsets + 16, 0);
  for (size_t n = 1; n <= 4; ++n) {
    std::vector<const ChineseToneEntry*> section;
    for (const ChineseToneEntry& e : entries) {
      if (e.text.size() == n) section.push_back(&e);
    }
    std::sort(section.begin(), section.end(),
              [](const ChineseToneEntry* a, const ChineseToneEntry* b) { return a->text < b->text; });
    PutAt32(&out, offsets + 4 * (n - 1), static_cast<uint32_t>(out.size()));
    PutU16(&out, static_cast<uint32_t>(section.size()));
    for (const ChineseToneEntry* e : section) {
      for (char16_t c : e->text) PutU16(&out, c);
    }
    // Counts pronunciations, not bytes: entries with 2, 1 and 3 of them give 0, 2, 3 and a closing
    // 6.
    uint32_t start = 0;
    for (const ChineseToneEntry* e : section) {
      PutU16(&out, start);
      start += static_cast<uint32_t>(e->pronunciations.size());
    }
    PutU16(&out, start);
    for (const ChineseToneEntry* e : section) {
      for (const auto& p : e->pronunciations) Append(&out, p);
    }
  }
  return out;
}

}  // namespace testkit
