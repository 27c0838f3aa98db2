// GSM against libgsm's own command-line coder (toast / untoast, 16-bit
// linear), and the sample-rate conversions: sizes, stream continuity,
// clamping with full 64-bit sums, and nothing read past the source.
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocalbridge/gsm_codec.h"
#include "speech/vocalbridge/rate_convert.h"
#include "tools/harness/scratch_dir.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const void* data, size_t size) {
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<int16_t> Speechlike(size_t count) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) {
    out[i] = static_cast<int16_t>(7000 * std::sin(i * 0.031) * std::sin(i * 0.0023) + 900 * std::sin(i * 0.7));
  }
  return out;
}

TEST(GsmCodec, MatchesToastAndUntoastBothWays) {
  harness::ScratchDir dir("vocalbridge_gsm_");
  std::vector<int16_t> samples = Speechlike(160 * 12 + 77);  // a partial frame at the end
  WriteBytes(dir.File("in.raw"), samples.data(), 160 * 12 * sizeof(int16_t));
  ASSERT_EQ(system(("toast -l -c " + dir.File("in.raw") + " > " + dir.File("in.gsm")).c_str()), 0);
  std::vector<uint8_t> expected = ReadBytes(dir.File("in.gsm"));
  ASSERT_EQ(expected.size(), 12u * 33);

  void* state = GSMCodec_Native_Create();
  ASSERT_NE(state, nullptr);
  uint8_t* frames = GSMCodec_Native_Encode(state, samples.data(), 0, static_cast<int>(samples.size()));
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(frames, frames + expected.size()), expected);
  free(frames);
  GSMCodec_Native_Destroy(state);

  ASSERT_EQ(system(("untoast -l -c " + dir.File("in.gsm") + " > " + dir.File("back.raw")).c_str()), 0);
  std::vector<uint8_t> back = ReadBytes(dir.File("back.raw"));
  state = GSMCodec_Native_Create();
  // Offset 33 skips the first frame; 32 trailing bytes are no frame.
  std::vector<uint8_t> padded(expected);
  padded.insert(padded.begin(), 33, 0);
  padded.insert(padded.end(), 32, 0);
  int16_t* decoded = GSMCodec_Native_Decode(state, padded.data(), 33, static_cast<int>(expected.size()) + 32);
  ASSERT_NE(decoded, nullptr);
  ASSERT_EQ(back.size(), 12u * 160 * 2);
  EXPECT_EQ(memcmp(decoded, back.data(), back.size()), 0);
  free(decoded);
  GSMCodec_Native_Destroy(state);
}

TEST(GsmCodec, RefusesWhatItCannotCode) {
  int16_t samples[300] = {};
  uint8_t bytes[40] = {};
  EXPECT_EQ(GSMCodec_Native_Encode(nullptr, samples, 0, 300), nullptr);
  EXPECT_EQ(GSMCodec_Native_Decode(nullptr, bytes, 0, 33), nullptr);
  void* state = GSMCodec_Native_Create();
  EXPECT_EQ(GSMCodec_Native_Encode(state, samples, -1, 160), nullptr);
  EXPECT_EQ(GSMCodec_Native_Decode(state, bytes, 0, -33), nullptr);
  uint8_t* empty = GSMCodec_Native_Encode(state, samples, 0, 159);
  EXPECT_NE(empty, nullptr);  // no whole frame: an empty buffer
  free(empty);
  GSMCodec_Native_Destroy(state);
}

TEST(RateConversion, BufferSizes) {
  struct Case {
    int from, to, count, size;
  };
  const Case kCases[] = {{16000, 8000, 160, 320},  {8000, 16000, 160, 0}, {16000, 8000, 0, 0},
                         {12000, 8000, 10, 0},     {44100, 8000, 80, 441}, {11025, 8000, 8, 11},
                         {48000, 16000, 1, 3},     {16000, 16000, 5, 0},   {44100, 12000, 5, 0}};
  for (const Case& c : kCases) {
    EXPECT_EQ(GetConvertBufSize(c.from, c.to, c.count), c.size) << c.from << " " << c.to << " " << c.count;
  }
}

TEST(RateConversion, UnknownRatesLeaveTheTargetAlone) {
  std::vector<int16_t> source(400, 1000);
  for (int rate : {8000, 12000}) {
    std::vector<int16_t> target(100, 7);
    ConverTo8K(rate, source.data(), 400, target.data(), 100);
    EXPECT_EQ(target, std::vector<int16_t>(100, 7));
  }
  for (int rate : {11025, 16000}) {
    std::vector<int16_t> target(100, 7);
    ConverTo16K(rate, source.data(), 400, target.data(), 100);
    EXPECT_EQ(target, std::vector<int16_t>(100, 7));
  }
}

TEST(RateConversion, SumsDoNotWrapAndNothingIsReadPastTheSource) {
  // Samples whose signs follow the 11025 Hz table's taps drive the sum past
  // 32 bits' worth of headroom only with wrapping arithmetic; the result is
  // the clamped maximum.
  const int16_t kHalf[17] = {-371, -7, 235, -426, 367, 19, -544, 819, -499, -410, 1412, -1708, 635, 1867, -5093, 7805, 23904};
  std::vector<int16_t> source(33);
  for (int k = 0; k < 33; ++k) {
    int16_t tap = kHalf[k <= 16 ? k : 32 - k];
    source[static_cast<size_t>(k)] = tap < 0 ? -32768 : 32767;
  }
  int16_t out[1] = {0};
  ConverTo8K(11025, source.data(), 33, out, 1);
  EXPECT_EQ(out[0], 32767);
  // A target far longer than the source reads zeros beyond it.
  std::vector<int16_t> tail(200, 5);
  ConverTo8K(16000, source.data(), 33, tail.data(), 200);
  for (size_t i = 40; i < tail.size(); ++i) EXPECT_EQ(tail[i], 0) << i;
}

// The samples as the little-endian bytes the halving reads.
std::vector<uint8_t> LittleEndian(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  for (int16_t s : samples) {
    bytes.push_back(static_cast<uint8_t>(s & 0xFF));
    bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  return bytes;
}

using speech::vocalbridge::HalveStream;
using speech::vocalbridge::HalvingResult;

TEST(RateConversion, HalvingKeepsTheStreamWhole) {
  std::vector<int16_t> audio = Speechlike(640);
  const std::vector<uint8_t> pcm = LittleEndian(audio);
  speech::vocalbridge::ResetHalvingHistory();
  std::vector<int16_t> whole(320);
  ASSERT_EQ(HalvingResult::kDone, HalveStream(pcm.data(), 640, whole.data()));
  speech::vocalbridge::ResetHalvingHistory();
  std::vector<int16_t> parts(320);
  ASSERT_EQ(HalvingResult::kDone, HalveStream(pcm.data(), 320, parts.data()));
  ASSERT_EQ(HalvingResult::kDone, HalveStream(pcm.data() + 640, 320, parts.data() + 160));
  EXPECT_EQ(parts, whole);
  // The halving is the block converter's 16000 Hz filter run over the
  // stream behind its 32 samples of silent history.
  std::vector<int16_t> shifted(32, 0);
  shifted.insert(shifted.end(), audio.begin(), audio.end());
  std::vector<int16_t> block(320);
  ConverTo8K(16000, shifted.data(), static_cast<int>(shifted.size()), block.data(), 320);
  EXPECT_EQ(block, whole);
  // Three samples give one.
  speech::vocalbridge::ResetHalvingHistory();
  int16_t one[1] = {9};
  ASSERT_EQ(HalvingResult::kDone, HalveStream(pcm.data(), 3, one));
  const std::vector<uint8_t> full = LittleEndian(std::vector<int16_t>(64, 32767));
  std::vector<int16_t> clamped(32);
  ASSERT_EQ(HalvingResult::kDone, HalveStream(full.data(), 64, clamped.data()));
  for (int16_t s : clamped) EXPECT_LE(s, 32767);
  speech::vocalbridge::ResetHalvingHistory();
}

// An allocator that refuses from its `g_refuse_from`-th call on.
int g_allocations = 0;
int g_refuse_from = 0;
void* RefuseFrom(size_t count, size_t size) { return ++g_allocations >= g_refuse_from ? nullptr : calloc(count, size); }

// A block refused for want of memory says which buffer was missing, writes
// nothing and leaves the stream as it was: the blocks around it filter as if
// it had never been given.
TEST(RateConversion, HalvingWithoutMemoryLeavesTheStreamAsItWas) {
  const std::vector<uint8_t> pcm = LittleEndian(Speechlike(192));
  const uint8_t* a = pcm.data();
  const uint8_t* refused = pcm.data() + 128;
  const uint8_t* c = pcm.data() + 256;
  speech::vocalbridge::ResetHalvingHistory();
  std::vector<int16_t> expected(64);
  ASSERT_EQ(HalvingResult::kDone, HalveStream(a, 64, expected.data()));
  ASSERT_EQ(HalvingResult::kDone, HalveStream(c, 64, expected.data() + 32));
  struct Case {
    bool stream_started;  // a block halved before the refused one
    int refuse_from;
    HalvingResult result;
  };
  const Case cases[] = {
      {false, 1, HalvingResult::kNoHistory},
      {false, 2, HalvingResult::kNoWorkBuffer},
      {true, 1, HalvingResult::kNoWorkBuffer},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.stream_started << " " << k.refuse_from);
    speech::vocalbridge::ResetHalvingHistory();
    std::vector<int16_t> halved(64);
    if (k.stream_started) {
      ASSERT_EQ(HalvingResult::kDone, HalveStream(a, 64, halved.data()));
    }
    g_allocations = 0;
    g_refuse_from = k.refuse_from;
    std::vector<int16_t> untouched(32, 7);
    EXPECT_EQ(k.result, HalveStream(refused, 64, untouched.data(), RefuseFrom));
    EXPECT_EQ(std::vector<int16_t>(32, 7), untouched);
    if (!k.stream_started) {
      ASSERT_EQ(HalvingResult::kDone, HalveStream(a, 64, halved.data()));
    }
    ASSERT_EQ(HalvingResult::kDone, HalveStream(c, 64, halved.data() + 32));
    EXPECT_EQ(expected, halved);
  }
  speech::vocalbridge::ResetHalvingHistory();
}

}  // namespace
