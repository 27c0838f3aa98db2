/*
 * Answers an engine's pronunciation and lexicon-id calls from two in-memory tables, one of
 * ordinary readings and one of surname readings. Readings are turned into phone numbers when they
 * are added, so a misspelt one stops the run there and not during a lookup. The callbacks are
 * static and get the object back from the handle in the access record, so the object must stay
 * alive and at its address while an engine holds that record.
 */
#include "tools/testkit/speech/tts_lexicon.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "speech/saytone/saytone_tables.h"

namespace testkit {
namespace {

int32_t Phone(const std::string& name) {
  for (int32_t i = 0; i < saytone::kLexiconPhoneCount; ++i) {
    if (name == saytone::kChiPhoneNames[i]) return i;
  }
  std::fprintf(stderr, "tts lexicon: unknown phone %s\n", name.c_str());
  std::abort();
}

}  // namespace

TtsLexicon::TtsLexicon() {
  access_.handle = this;
  access_.get_pron_string = nullptr;
  access_.get_pron = &TtsLexicon::GetPron;
  access_.get_lex_id = &TtsLexicon::GetLexId;
  access_.get_char_language = nullptr;
  access_.check_legal_char = nullptr;
}

// Splits on whitespace, then on the first dash. For "b-a3" the dash is at 1 and the size is 4, so
// the initial is "b", the final is the one character from position 2, and the tone is 3.
std::vector<TtsSyllable> TtsLexicon::Parse(const std::string& reading) {
  std::vector<TtsSyllable> out;
  std::istringstream in(reading);
  std::string syl;
  while (in >> syl) {
    size_t dash = syl.find('-');
    // At least one character of the final and the tone digit must follow the dash, hence dash + 3.
    if (dash == std::string::npos || syl.size() < dash + 3) {
      std::fprintf(stderr, "tts lexicon: bad syllable %s\n", syl.c_str());
      std::abort();
    }
    uint8_t tone = static_cast<uint8_t>(syl.back() - '0');
    out.push_back({static_cast<uint8_t>(Phone(syl.substr(0, dash))),
                   static_cast<uint8_t>(Phone(syl.substr(dash + 1, syl.size() - dash - 2))), tone});
  }
  return out;
}

void TtsLexicon::Add(const std::u16string& word, const std::string& reading) { words_[word] = Parse(reading); }
void TtsLexicon::AddSurname(const std::u16string& word, const std::string& reading) {
  surnames_[word] = Parse(reading);
}

int32_t TtsLexicon::calls_with_option(int32_t option) const {
  auto it = option_calls_.find(option);
  return it == option_calls_.end() ? 0 : it->second;
}

int32_t TtsLexicon::GetLexId(void* manager, int32_t language, int32_t) {
  TtsLexicon* self = static_cast<TtsLexicon*>(manager);
  if (!self) return -7;
  return language == 1 ? self->chinese_id_ : -9;
}

// Returns the number of phone bytes, two per syllable. Each output array may be null without
// changing the result; segmentation needs one byte per character of the text.
int32_t TtsLexicon::GetPron(void* manager, uint16_t lexicon, const BsrWchar* word, uint8_t* phones, uint8_t* tones,
                            uint8_t* segmentation, uint8_t option, uint8_t) {
  TtsLexicon* self = static_cast<TtsLexicon*>(manager);
  if (!self) return -7;
  if (!word || !word[0]) return -11;
  if (lexicon != self->chinese_id_) return -6;
  // Counted after the argument checks, so a rejected call leaves the counts alone.
  ++self->option_calls_[option];
  std::u16string text;
  for (const BsrWchar* p = word; *p; ++p) text += static_cast<char16_t>(*p);
  int32_t bytes = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const std::vector<TtsSyllable>* found = nullptr;
    size_t len = std::min<size_t>(5, text.size() - pos);
    for (; len >= 1; --len) {
      std::u16string piece = text.substr(pos, len);
      // A surname reading applies just at the start of the text and wins over an ordinary one of
      // equal length, but a longer ordinary word is found first.
      if (option == 1 && pos == 0 && self->surnames_.count(piece)) {
        found = &self->surnames_[piece];
        break;
      }
      auto it = self->words_.find(piece);
      if (it != self->words_.end()) {
        found = &it->second;
        break;
      }
    }
    if (!found) {
      if (segmentation) segmentation[pos] = 1;
      ++pos;
      continue;
    }
    if (segmentation) {
      // The first character carries the word's length and the rest 0, so a two-character word
      // gives 2, 0.
      segmentation[pos] = static_cast<uint8_t>(len);
      for (size_t i = 1; i < len; ++i) segmentation[pos + i] = 0;
    }
    for (const TtsSyllable& s : *found) {
      if (phones) {
        phones[bytes] = s.initial;
        phones[bytes + 1] = s.final;
      }
      if (tones) {
        // Tones run parallel to phones: the initial's slot holds 255 and the final's slot the
        // tone.
        tones[bytes] = 255;
        tones[bytes + 1] = s.tone;
      }
      bytes += 2;
    }
    pos += len;
  }
  return bytes;
}

}  // namespace testkit
