// A table-driven lexicon manager behind the function table the recogniser
// calls (the head of a lexicon manager handle): any language list, and for
// each name the whole-phrase pronunciations in order, which may repeat or be
// empty (an empty one reports length 0, as a lexicon that cannot pronounce
// it). Names are matched exactly; option is ignored unless a table for that
// option is given. Each language also has a lexicon object of its own, whose
// pronunciations are the phone bytes of that lexicon in the whole-phrase
// ones (the leading mark left out). Only language activation writes to it,
// so recognisers on several threads may share one. For the recogniser's tests
// and fuzz targets.
#ifndef TOOLS_TESTKIT_SPEECH_TEST_LEXICON_H_
#define TOOLS_TESTKIT_SPEECH_TEST_LEXICON_H_

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "speech/lexbank/lex_handle.h"

namespace testkit {

class TestLexicon {
 public:
  using Pron = std::vector<uint16_t>;

  explicit TestLexicon(std::vector<int32_t> languages) : languages_(std::move(languages)) {
    head_.functions = {};
    head_.functions.set_active_languages = &SetActive;
    head_.functions.get_lexicon_codes = &Codes;
    head_.functions.get_pron = &GetPron;
    head_.functions.num_pron = &NumPron;
    head_.functions.get_lexicon = &GetLexicon;
    head_.self = this;
    objects_.resize(languages_.size());
    for (size_t i = 0; i < objects_.size(); ++i) {
      objects_[i].object.functions = {};
      objects_[i].object.functions.get_pron = &LexiconGetPron;
      objects_[i].self = this;
      objects_[i].index = static_cast<int32_t>(i);
    }
  }
  TestLexicon(const TestLexicon&) = delete;
  TestLexicon& operator=(const TestLexicon&) = delete;

  LexMgrHandle* handle() { return reinterpret_cast<LexMgrHandle*>(&head_); }

  void Add(const std::u16string& name, std::vector<Pron> prons, int32_t option = 0) {
    words_[{name, option}] = std::move(prons);
  }
  // Phones of lexicon `index` (value = index x 10000 + phone) with the leading language mark.
  static Pron Marked(int32_t index, const std::vector<int>& phones) {
    Pron p{static_cast<uint16_t>(index * speech::lexbank::kLexIndexScale)};
    for (int v : phones) p.push_back(static_cast<uint16_t>(index * speech::lexbank::kLexIndexScale + v));
    return p;
  }
  int32_t active_first() const { return active_[0]; }
  int32_t active_second() const { return active_[1]; }

 private:
  struct Head {
    LexMgrFunctions functions;
    TestLexicon* self;
  };
  static TestLexicon* Of(LexMgrHandle* h) { return reinterpret_cast<Head*>(h)->self; }
  const std::vector<Pron>* Find(const BsrWchar* text, int32_t option) const {
    std::u16string name;
    for (const BsrWchar* p = text; p != nullptr && *p != 0; ++p) name.push_back(static_cast<char16_t>(*p));
    auto it = words_.find({name, option});
    if (it == words_.end()) it = words_.find({name, 0});
    return it == words_.end() ? nullptr : &it->second;
  }
  static int32_t SetActive(LexMgrHandle* h, int32_t first, int32_t second) {
    Of(h)->active_[0] = first;
    Of(h)->active_[1] = second;
    return 0;
  }
  static int32_t Codes(LexMgrHandle* h, int32_t* destination, int32_t count) {
    const std::vector<int32_t>& l = Of(h)->languages_;
    for (int32_t i = 0; i < count && destination != nullptr; ++i) {
      destination[i] = i < static_cast<int32_t>(l.size()) ? l[i] : 0;
    }
    return static_cast<int32_t>(l.size());
  }
  static int32_t NumPron(LexMgrHandle* h, const BsrWchar* text, int32_t option) {
    const std::vector<Pron>* p = Of(h)->Find(text, option);
    return p == nullptr ? 0 : static_cast<int32_t>(p->size());
  }
  static int32_t GetPron(LexMgrHandle* h, const BsrWchar* text, int32_t index, uint16_t* destination,
                         int32_t option) {
    const std::vector<Pron>* p = Of(h)->Find(text, option);
    if (p == nullptr || index < 0 || index >= static_cast<int32_t>(p->size())) return -1;
    const Pron& pron = (*p)[index];
    if (destination != nullptr && !pron.empty()) std::memcpy(destination, pron.data(), pron.size() * 2);
    return static_cast<int32_t>(pron.size());
  }

  struct Object {
    LexObject object;  // first: the handle the recogniser holds
    TestLexicon* self;
    int32_t index;
  };
  static LexObject* GetLexicon(LexMgrHandle* h, int32_t index) {
    TestLexicon* t = Of(h);
    if (index < 0 || index >= static_cast<int32_t>(t->objects_.size())) return nullptr;
    return &t->objects_[static_cast<size_t>(index)].object;
  }
  static int32_t LexiconGetPron(LexObject* lexicon, const BsrWchar* text, int32_t index, uint8_t* phones,
                                uint8_t* tones, uint8_t* segmentation, int32_t option) {
    const Object* o = reinterpret_cast<const Object*>(lexicon);
    const std::vector<Pron>* p = o->self->Find(text, option);
    if (p == nullptr || index < 0 || index >= static_cast<int32_t>(p->size())) return -1;
    int32_t n = 0;
    const Pron& pron = (*p)[static_cast<size_t>(index)];
    for (size_t i = 1; i < pron.size(); ++i) {
      if (pron[i] / speech::lexbank::kLexIndexScale != o->index) continue;
      if (phones != nullptr) phones[n] = static_cast<uint8_t>(pron[i] % speech::lexbank::kLexIndexScale);
      if (tones != nullptr) tones[n] = 0;
      if (segmentation != nullptr) segmentation[n] = 0;
      ++n;
    }
    return n;
  }

  Head head_;
  std::vector<int32_t> languages_;
  std::vector<Object> objects_;
  std::map<std::pair<std::u16string, int32_t>, std::vector<Pron>> words_;
  int32_t active_[2] = {-1, -1};
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_TEST_LEXICON_H_
