// Writes the seed corpus of vocrel_command_file_fuzz: command files of both
// forms made by the test kit's writer, each behind its mode byte (memory,
// file of the second form, file of the first form).
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/speech/command_file_writer.h"

namespace {

testkit::CommandFileSpec Spec(int form) {
  testkit::CommandFileSpec spec;
  spec.form = form;
  testkit::CommandFileRecord call(u"Call", 1), go(u"Go", 2, 1), mine(u"Mine", 3, 0xFFFF);
  mine.codes = {60001, 60002, 60003, 60004, 60005, 60006};
  call.word_models = {{1, 2, 3}};
  go.kind = 1;
  go.word_models = {{4, 5}, {4, 6}};
  mine.kind = 2;
  mine.word_models = {mine.codes};
  spec.categories[0] = {call};
  spec.categories[3] = {go, mine, testkit::CommandFileRecord(std::u16string(300, u'x'), 4)};
  return spec;
}

bool WriteSeeds(const std::string& dir) {
  const std::vector<uint8_t> first = testkit::WriteCommandFile(Spec(1));
  const std::vector<uint8_t> second = testkit::WriteCommandFile(Spec(2));
  bool ok = fuzz::WriteSeed(dir + "/first_form.bin", 0x0F, first);
  ok &= fuzz::WriteSeed(dir + "/second_form.bin", 0x2F, second);
  ok &= fuzz::WriteSeed(dir + "/memory.bin", 0x4F, second);
  ok &= fuzz::WriteSeed(dir + "/mask_one.bin", 0x41, second);
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(vocrel_command_file_fuzz, WriteSeeds)
