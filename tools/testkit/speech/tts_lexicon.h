// A table-driven pronunciation lexicon for the text-to-speech tests: fixed
// readings of words, reached through the same lexicon record (handle and five
// functions) that the lexicon manager gives a voice.
//
// Readings are written as syllables "initial-final" plus a tone digit, for
// example Add(u"銀行", "#-in2 h-aN2"). Get-pronunciation segments its text by
// longest match (up to 5 characters) over the table; characters the table
// lacks are skipped (segmentation byte 1, no syllables). Calls are counted by
// option so tests can see surname mode. Not thread-safe; one test at a time.
#ifndef TOOLS_TESTKIT_SPEECH_TTS_LEXICON_H_
#define TOOLS_TESTKIT_SPEECH_TTS_LEXICON_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "speech/saytone/lexicon_access.h"

namespace testkit {

struct TtsSyllable {
  uint8_t initial;
  uint8_t final;
  uint8_t tone;
};

class TtsLexicon {
 public:
  TtsLexicon();
  // Adds a word's reading (option 0) and, optionally, its surname reading.
  void Add(const std::u16string& word, const std::string& reading);
  void AddSurname(const std::u16string& word, const std::string& reading);
  // The record to hand to the engine; this object is its handle.
  const TtsLexiconAccess* Access() const { return &access_; }
  // Lexicon id returned for language 1 (-9 makes it look like no Chinese).
  void SetChineseId(int32_t id) { chinese_id_ = id; }
  int32_t calls_with_option(int32_t option) const;
  // Parses "b-a3 #-i4" into syllables; aborts the test on a bad name.
  static std::vector<TtsSyllable> Parse(const std::string& reading);

 private:
  static int32_t GetPron(void* manager, uint16_t lexicon, const BsrWchar* word, uint8_t* phones, uint8_t* tones,
                         uint8_t* segmentation, uint8_t option, uint8_t boundary);
  static int32_t GetLexId(void* manager, int32_t language, int32_t accent);

  TtsLexiconAccess access_;
  std::map<std::u16string, std::vector<TtsSyllable>> words_;
  std::map<std::u16string, std::vector<TtsSyllable>> surnames_;
  int32_t chinese_id_ = 0;
  std::map<int32_t, int32_t> option_calls_;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_TTS_LEXICON_H_
