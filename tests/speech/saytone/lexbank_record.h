// The real lexicon manager (liblexbank) loaded by name as the bridge loads
// it, with the lexicon record the text-to-speech engine is opened with. Test
// helper, header only.
#ifndef TESTS_SPEECH_SAYTONE_LEXBANK_RECORD_H_
#define TESTS_SPEECH_SAYTONE_LEXBANK_RECORD_H_

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "speech/saytone/lexicon_access.h"

namespace saytone {

class LexbankRecord {
 public:
  LexbankRecord() = default;
  LexbankRecord(const LexbankRecord&) = delete;
  LexbankRecord& operator=(const LexbankRecord&) = delete;
  ~LexbankRecord() {
    if (record_.handle != nullptr) destroy_(record_.handle, 0);
    if (library_ != nullptr) dlclose(library_);
  }

  // Loads `path` and makes a manager; false (with `error`) when either fails.
  bool Open(const char* path, std::string* error) {
    library_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
      *error = dlerror();
      return false;
    }
    auto create = reinterpret_cast<void* (*)()>(dlsym(library_, "LexMgr_Create"));
    destroy_ = reinterpret_cast<int32_t (*)(void*, int32_t)>(dlsym(library_, "LexMgr_Destroy"));
    record_.get_pron_string = reinterpret_cast<TtsGetPronStringFn>(dlsym(library_, "LexMgr_GetPronString"));
    record_.get_pron = reinterpret_cast<TtsGetPronFn>(dlsym(library_, "LexMgr_GetPron"));
    record_.get_lex_id = reinterpret_cast<TtsGetLexIdFn>(dlsym(library_, "LexMgr_GetLexID"));
    record_.get_char_language = reinterpret_cast<TtsGetCharLanguageFn>(dlsym(library_, "LexMgr_GetCharLanguage"));
    record_.check_legal_char = reinterpret_cast<TtsCheckLegalCharFn>(dlsym(library_, "LexMgr_CheckLegalChar"));
    if (create == nullptr || destroy_ == nullptr || record_.get_pron == nullptr || record_.get_lex_id == nullptr) {
      *error = "liblexbank lacks the manager's exports";
      return false;
    }
    record_.handle = create();
    if (record_.handle == nullptr) *error = "LexMgr_Create failed";
    return record_.handle != nullptr;
  }

  TtsLexiconAccess* record() { return &record_; }

 private:
  void* library_ = nullptr;
  int32_t (*destroy_)(void*, int32_t) = nullptr;
  TtsLexiconAccess record_{};
};

}  // namespace saytone

#endif  // TESTS_SPEECH_SAYTONE_LEXBANK_RECORD_H_
