// Fuzz target of the decoder: the input chooses the word models (any category
// bit, unit set and index, speaker flag, by units or by phonemes), deletions,
// grammar flags and levels, then one frame per byte (the state it sits on),
// with every query after the frames that ask for it.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "speech/vocrel/decoder.h"
#include "tools/testkit/speech/speech_toy_model.h"

namespace {

// Reads the fuzz bytes in sequence and turns them into calls on one decoder: settings first, then
// the word list, an optional deletion, and frames until the bytes run out. The order of reads is
// the seed format, so an added or dropped read shifts the meaning of every later byte. Past the
// end a read gives 0, so even an empty input completes the setup, with no words and no frames.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  bool More() const { return at < size; }
};

void Queries(vocrel::Decoder* d) {
  int32_t main, prefix, suffix, score;
  vocrel::DecoderGetResult(d, &main, &prefix, &suffix);
  vocrel::DecoderGetResultCPScore(d);
  for (int32_t i = 0; i < 18; ++i) {
    if (vocrel::DecoderGetNBestPath(d, i, &prefix, &main, &suffix, &score) != 0) break;
  }
  // The last value, 3, combines the bits of categories 1 and 2.
  for (int32_t category : {1, 2, 4, 8, 3}) {
    vocrel::DecoderGetCategoryNBest(d, 0, category);
    vocrel::DecoderGetCategoryNBestScore(d, 1, category);
  }
  const uint16_t* mains = nullptr;
  vocrel::DecoderGetHomonymList(d, &mains);
  vocrel::DecoderVerifyNBestPath(d);
  const int32_t n = vocrel::DecoderGetNumCommand(d);
  // The distance is taken between the first and last command, so it needs at least two.
  if (n > 1) vocrel::DecoderWordDistance(d, 0, n - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // The model bytes are static: built once, and still there for as long as any decoder uses them.
  static const std::vector<uint8_t> acoustic = testkit::toy::AcousticModel();
  static const testkit::ConfidenceSpec spec = testkit::toy::GoodSpec();
  static const std::vector<uint8_t> confidence = testkit::WriteConfidenceModel(spec);
  Input in{data, size};
  const uint8_t flags = in.Byte();
  const vocrel::ModelBlock conf(confidence.data(), confidence.size());
  vocrel::Decoder* d = vocrel::DecoderInit(vocrel::ModelBlock(acoustic.data(), acoustic.size()),
                                           (flags & 1) ? &conf : nullptr, 36);
  if (d == nullptr) return 0;
  vocrel::DecoderSetGrammar(d, in.Byte());
  vocrel::DecoderSetAccuracyLevel(d, static_cast<int8_t>(in.Byte()));
  vocrel::DecoderSetRejectionLevel(d, static_cast<int8_t>(in.Byte()));
  // The remainder keeps its sign, so the level lies between -11 and 11.
  vocrel::DecoderSetCPRejectionLevel(d, static_cast<int8_t>(in.Byte()) % 12);
  const int words = in.Byte() % 24;
  for (int w = 0; w < words; ++w) {
    const uint8_t category = in.Byte();
    const uint8_t shape = in.Byte();
    const int count = shape % 12;
    std::vector<int32_t> units;
    for (int u = 0; u < count; ++u) {
      // Two bytes make one unit: a = 0x83 and b = 10 give 3 * 1000000 + 530 = 3000530.
      const uint8_t a = in.Byte();
      const uint8_t b = in.Byte();
      // Mostly states of the model, sometimes any set and index.
      units.push_back((a & 0x80) ? (a % 8) * 1000000 + b * 53 : (b % (testkit::toy::kPhones + 1)));
    }
    // Without the top bit exactly one category is set, as 6 gives 1 << 2 = 4; with it the whole
    // byte is passed, several bits at once.
    const int32_t bit = (category & 0x80) ? category : (1 << (category % 4));
    if (shape & 0x80) {
      // A million is a multiple of 40000, so the set part drops out: 3000530 becomes 530.
      for (int32_t& u : units) u %= 40000;  // phoneme ids
      vocrel::DecoderAddCommandByPhonemes(d, units.data(), count, bit);
    } else {
      vocrel::DecoderAddCommand(d, units.data(), count, bit, shape & 0x40);
    }
  }
  const uint8_t deletion = in.Byte();
  // The second byte is read only when the top bit is set; otherwise it is already the first frame.
  if (deletion & 0x80) vocrel::DecoderDeleteCommands(d, deletion % 16, in.Byte() % 4);
  bool started = false;
  while (in.More()) {
    const uint8_t b = in.Byte();
    if (b == 0xFF) {
      vocrel::DecoderAbort(d);
      started = false;
      continue;
    }
    const std::vector<int32_t> frame = testkit::toy::Frame(b % (testkit::toy::kPhones + 1));
    const int32_t status = started ? vocrel::DecoderProcessFrame(d, frame.data()) : vocrel::DecoderStart(d, frame.data());
    started = started || status == 0;
    if ((b & 0x40) || status >= 0) Queries(d);
    if (status >= 0) started = false;
  }
  // Runs the queries even when the input held no frames.
  Queries(d);
  vocrel::DecoderRelease(d);
  return 0;
}
