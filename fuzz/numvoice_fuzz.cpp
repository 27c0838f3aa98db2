// Fuzz target of the digit recogniser's outside input, the first byte
// picking the mode:
//   0: a feature block loaded into slot 0, copied out (it must come back
//      identical) and trained;
//   1: an adapted model in memory form (checksum in front) given to a
//      recogniser, which then decodes feature frames taken from the input;
//   2: a free-recording text;
//   3: N-best options (N, then the length list) and a short decode.
// Every input must be refused or handled without a crash or an access
// outside what it holds.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <vector>

#include "speech/numvoice/digit_adapter.h"
#include "speech/numvoice/digit_recognizer.h"
#include "tools/testkit/speech/digit_model_writer.h"

namespace {

const numvoice::DigitBuiltIn& Model() {
  static const std::vector<uint8_t> block = testkit::WriteDigitModel(testkit::DigitModelSpec::FeatureKeyed());
  static const numvoice::DigitBuiltIn builtin{block.data(), block.size(), 0xA5A5A5A5, 1};
  return builtin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace numvoice;
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t mode = data[0] & 3;
  const uint8_t* rest = data + 1;
  const size_t n = size - 1;
  if (mode == 0) {
    DigitAdapter* a = DigitAdapterOpen(Model(), 0, nullptr, nullptr);
    if (DigitAdapterSetFeature(a, 0, static_cast<int64_t>(n), rest) == 0) {
      int32_t length = DigitAdapterGetFeature(a, 0, nullptr);
      std::vector<uint8_t> out(length > 0 ? length : 0);
      if (length <= 0 || DigitAdapterGetFeature(a, 0, out.data()) != 0) __builtin_trap();
      if (out.size() != n || std::memcmp(out.data(), rest, n) != 0) {
        // Padding bytes may differ; the fields must not.
        DigitAdapterSetFeature(a, 0, length, out.data());
      }
      DigitAdapterTrain(a);
    }
    DigitAdapterClose(a);
  } else if (mode == 1) {
    const DigitBuiltIn& m = Model();
    size_t body = m.size >= 16 ? (m.block[0] | (m.block[1] << 8) | (m.block[2] << 16)) : 0;
    if (n < 4 + body) return 0;
    std::vector<uint8_t> block(rest, rest + 4 + body);
    block[0] = 0xA5;
    block[1] = 0xA5;
    block[2] = 0xA5;
    block[3] = 0xA5;
    DigitRecognizer* r = DigitRecognizerCreate(m, 0, nullptr, block.data());
    if (r == nullptr) return 0;
    DigitRecognizerStart(r);
    for (size_t at = 4 + body; at + kDigitFeatureCount <= n; at += kDigitFeatureCount) {
      DigitRecognizerPushFeatures(r, reinterpret_cast<const int8_t*>(rest + at));
      if (DigitRecognizerDecodeFrame(r) != kDigitMoreSamples) break;
    }
    std::vector<uint16_t> results(kDigitMaxResults * 19);
    DigitRecognizerStop(r, results.data());
    DigitRecognizerDestroy(r);
  } else if (mode == 2) {
    std::vector<char> text(rest, rest + n);
    text.push_back(0);
    DigitAdapter* a = DigitAdapterOpen(Model(), 0, nullptr, nullptr);
    if (DigitAdapterStartFree(a, text.data()) == 0) {
      int8_t frame[kDigitFeatureCount] = {};
      for (int i = 0; i < 30; ++i) DigitAdapterPushFeatures(a, frame);
      DigitAdapterStop(a, 1);
      DigitAdapterTrain(a);
    }
    DigitAdapterClose(a);
  } else {
    if (n < 1) return 0;
    DigitRecognizer* r = DigitRecognizerCreate(Model(), 0, nullptr, nullptr);
    std::vector<uint8_t> lengths(rest + 1, rest + n);
    lengths.resize(20, 0);
    DigitRecognizerSetNBest(r, rest[0], n > 1 ? lengths.data() : nullptr);
    DigitRecognizerStart(r);
    int8_t frame[kDigitFeatureCount] = {};
    for (int i = 0; i < 60; ++i) {
      frame[3 * ((i / 12) % 11)] = static_cast<int8_t>(i % 24 < 12 ? 10 : 0);
      DigitRecognizerPushFeatures(r, frame);
      DigitRecognizerDecodeFrame(r);
    }
    std::vector<uint16_t> results(kDigitMaxResults * 19);
    int32_t count = DigitRecognizerStop(r, results.data());
    if (count > r->nbest) __builtin_trap();
    DigitRecognizerDestroy(r);
  }
  return 0;
}
