// The recogniser the vocrel fuzz targets drive: the toy acoustic model and a
// test lexicon that pronounces a few names, one per process.
#ifndef FUZZ_VOCREL_FUZZ_RECOGNIZER_H_
#define FUZZ_VOCREL_FUZZ_RECOGNIZER_H_

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "speech/vocrel/recognizer.h"
#include "speech/vocrel/vsr_exports.h"
#include "tools/testkit/speech/speech_toy_model.h"
#include "tools/testkit/speech/test_lexicon.h"

namespace fuzz {

inline testkit::TestLexicon* FuzzLexicon() {
  static testkit::TestLexicon* lexicon = [] {
    auto* l = new testkit::TestLexicon({static_cast<int32_t>(testkit::toy::kLanguage)});
    l->Add(u"Call", {testkit::TestLexicon::Marked(0, {1, 2, 3})});
    l->Add(u"Go", {testkit::TestLexicon::Marked(0, {4, 5}), testkit::TestLexicon::Marked(0, {4, 6})});
    l->Add(u"A", {testkit::TestLexicon::Marked(0, {7})});
    return l;
  }();
  return lexicon;
}

inline vocrel::VsrRecognizer* FuzzRecognizer() {
  static const std::vector<uint8_t> acoustic = testkit::toy::AcousticModel();
  return vocrel::VsrCreate(FuzzLexicon()->handle(), nullptr, 0, nullptr, 0, nullptr, 0, 0,
                           vocrel::ModelBlock(acoustic.data(), acoustic.size()), nullptr, 8000, nullptr);
}

// A file of this process for the file forms.
inline const std::string& FuzzFile(const char* tag) {
  static const std::string path = [tag] {
    std::string p = std::string("/tmp/") + tag + "_XXXXXX";
    const int fd = mkstemp(&p[0]);
    if (fd >= 0) close(fd);
    return p;
  }();
  return path;
}

}  // namespace fuzz

#endif  // FUZZ_VOCREL_FUZZ_RECOGNIZER_H_
