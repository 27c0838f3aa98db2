// The prompt file written by the test kit with packets of libspeex's own
// wideband encoder: keys and waves, decoding against a plain
// speex_decode_int loop over the same packets, hostile files; and the GSM
// stream decoder's blocks.
#include <speex/speex.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocalbridge/gsm_codec.h"
#include "speech/vocalbridge/prompt_bank.h"
#include "speech/vocalbridge/rate_convert.h"
#include "tools/harness/scratch_dir.h"
#include "tools/testkit/speech/speex_stream.h"
#include "tools/testkit/speech/vc_wave_writer.h"

namespace {

// Fixed-rate wideband packets of a tone of `pitch` Hz, 20 ms each.
std::vector<std::vector<uint8_t>> SpeexPackets(double pitch, int frames) {
  // A wideband frame is 320 samples, which is 20 ms at 16000 Hz.
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 320);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * pitch * static_cast<double>(i) / 16000));
  }
  return testkit::LibspeexPackets(samples);
}

// What a plain decoder makes of the packets.
std::vector<int16_t> PlainDecode(const std::vector<std::vector<uint8_t>>& packets) {
  void* decoder = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
  int on = 1;
  // Enhancement and high-pass filtering both change the output, and the tests compare sample for
  // sample, so the two are switched on explicitly here.
  speex_decoder_ctl(decoder, SPEEX_SET_ENH, &on);
  speex_decoder_ctl(decoder, SPEEX_SET_HIGHPASS, &on);
  SpeexBits bits;
  speex_bits_init(&bits);
  std::vector<int16_t> out;
  std::vector<int16_t> frame(320);
  for (const auto& p : packets) {
    // Each read replaces the bits of the packet before, while the decoder is kept for the whole
    // run: Speex frames build on the state left by earlier ones, so a fresh decoder per packet
    // would give other samples.
    speex_bits_read_from(&bits, reinterpret_cast<const char*>(p.data()), static_cast<int>(p.size()));
    speex_decode_int(decoder, &bits, frame.data());
    out.insert(out.end(), frame.begin(), frame.end());
  }
  speex_bits_destroy(&bits);
  speex_decoder_destroy(decoder);
  return out;
}

// Reads the selected wave to its end, so the caller must have chosen one with
// SpeexDecoder_GetWaveInit. Any answer other than 1 stops the loop, and an empty result means that
// no frame was delivered.
std::vector<int16_t> DecodeAll(VCWaveBank* bank) {
  std::vector<int16_t> out;
  std::vector<int16_t> frame(320);
  while (SpeexDecoder_GetWaveNextBuffer(bank, frame.data(), 320) == 1) {
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

TEST(PromptBank, KeysSelectWavesAndDecodeAsAPlainDecoderDoes) {
  auto low = SpeexPackets(300, 12);
  auto high = SpeexPackets(900, 9);
  ASSERT_EQ(low[0].size(), high[0].size());
  testkit::VcWaveWriter writer;
  // Key 7 leads to wave 12, which is added after wave 13. A lookup by position instead of number
  // would therefore decode the other tone, which differs in pitch and length.
  writer.AddKey(7, 12);
  writer.AddWave(13, high);
  writer.AddWave(12, low);
  std::vector<uint8_t> file = writer.Bytes();
  VCWaveBank* bank = SpeexDecoder_Init(nullptr, file.data(), file.size());
  ASSERT_NE(bank, nullptr);
  // The answer is the number of samples in a frame, the least room each later call must offer.
  EXPECT_EQ(SpeexDecoder_GetWaveInit(bank, 7), 320);
  EXPECT_EQ(DecodeAll(bank), PlainDecode(low));
  // Choosing a new wave has to start from a clean decoder state, or the result would differ from
  // that of the plain decoder, which starts fresh.
  EXPECT_EQ(SpeexDecoder_GetWaveInit(bank, 13), 320);
  int16_t small[100];
  // The refused call uses up no packet: the full decode on the next line still begins with the
  // first one.
  EXPECT_EQ(SpeexDecoder_GetWaveNextBuffer(bank, small, 100), 0);  // too little room
  EXPECT_EQ(DecodeAll(bank), PlainDecode(high));
  EXPECT_EQ(SpeexDecoder_GetWaveInit(bank, 12), 320);  // wave 12 directly too
  // 99 is neither a key nor a wave number.
  EXPECT_EQ(SpeexDecoder_GetWaveInit(bank, 99), -1);
  SpeexDecoder_GetWaveRelease(bank);
  int16_t frame[320];
  // Wave 12 was chosen but never read, so this 0 does not come from reaching the end of its
  // packets.
  EXPECT_EQ(SpeexDecoder_GetWaveNextBuffer(bank, frame, 320), 0);
  SpeexDecoder_Release(bank);
}

TEST(PromptBank, PacketsOfSpeexencDecodeAsSpeexdecDecodesTheirStream) {
#ifdef VOCALBRIDGE_FOREIGN_SPEEXDEC
  GTEST_SKIP() << "speexdec decodes with the host's libspeex, not this build's";
#endif
  harness::ScratchDir dir("vocalbridge_speexenc_");
  std::vector<int16_t> samples(16000);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(5000 * std::sin(i * 0.05) + 2000 * std::sin(i * 0.31));
  }
  auto packets = testkit::SpeexencPackets(samples, dir.path());
  // One second of sound is 50 frames of 320 samples; the encoder may add packets to flush its
  // delay.
  ASSERT_GE(packets.size(), 50u);
  std::vector<int16_t> expected = testkit::SpeexdecSamples(samples, dir.path());
  ASSERT_FALSE(expected.empty());
  testkit::VcWaveWriter writer;
  writer.AddWave(3, packets);
  std::vector<uint8_t> file = writer.Bytes();
  VCWaveBank* bank = SpeexDecoder_Init(nullptr, file.data(), file.size());
  ASSERT_EQ(SpeexDecoder_GetWaveInit(bank, 3), 320);
  std::vector<int16_t> decoded = DecodeAll(bank);
  SpeexDecoder_Release(bank);
  ASSERT_EQ(decoded.size(), packets.size() * 320);
  // speexdec stops at the stream's last granule; up to there the samples
  // agree from the first on.
  ASSERT_GE(expected.size(), samples.size());
  // This bound also protects the comparison below, which walks through decoded for as many samples
  // as expected has.
  ASSERT_LE(expected.size(), decoded.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), decoded.begin()));
}

TEST(PromptBank, HostileWavesAreRefused) {
  auto packets = SpeexPackets(400, 3);
  struct Case {
    const char* what;
    void (*change)(testkit::VcWaveWriter::Wave*);
    int expected;
  };
  // Each case alters one field of an otherwise valid wave. With 39 padding words the data is still
  // accepted, and one word more is refused, so the two cases stand on either side of the limit.
  const Case kCases[] = {
      {"as written", [](testkit::VcWaveWriter::Wave*) {}, 320},
      {"data at word 50", [](testkit::VcWaveWriter::Wave* w) { w->padding_words = 39; }, 320},
      {"data past word 51", [](testkit::VcWaveWriter::Wave* w) { w->padding_words = 40; }, -1},
      {"PCM format tag", [](testkit::VcWaveWriter::Wave* w) { w->format_tag = 1; }, -1},
      {"8000 Hz", [](testkit::VcWaveWriter::Wave* w) { w->sample_rate = 8000; }, -1},
      {"zero block alignment", [](testkit::VcWaveWriter::Wave* w) { w->block_align = 0; }, -1},
      {"size past the file", [](testkit::VcWaveWriter::Wave* w) { w->size_extra = 1; }, -1},
  };
  for (const Case& c : kCases) {
    testkit::VcWaveWriter writer;
    // AddWave returns a reference to the stored wave, so the change must come before Bytes()
    // builds the file.
    c.change(&writer.AddWave(1, packets));
    std::vector<uint8_t> file = writer.Bytes();
    VCWaveBank* bank = SpeexDecoder_Init(nullptr, file.data(), file.size());
    // The file as a whole still opens; a bad wave is refused only when it is chosen.
    ASSERT_NE(bank, nullptr) << c.what;
    EXPECT_EQ(SpeexDecoder_GetWaveInit(bank, 1), c.expected) << c.what;
    SpeexDecoder_Release(bank);
  }
  // A block alignment larger than a packet reads no packet past the data.
  testkit::VcWaveWriter writer;
  // With packets of P bytes the wave holds 3P and a block takes 2P. One block fits and a second
  // would need 4P, so a single frame of 320 samples comes out.
  writer.AddWave(1, packets).block_align = static_cast<int>(packets[0].size() * 2);
  std::vector<uint8_t> file = writer.Bytes();
  VCWaveBank* bank = SpeexDecoder_Init(nullptr, file.data(), file.size());
  ASSERT_EQ(SpeexDecoder_GetWaveInit(bank, 1), 320);
  EXPECT_EQ(DecodeAll(bank).size(), 320u);  // one whole double packet of three
  SpeexDecoder_Release(bank);
  // A bad magic, or a wave table past the end, opens nothing.
  testkit::VcWaveWriter bad;
  bad.set_magic(0x000155AB);
  file = bad.Bytes();
  EXPECT_EQ(SpeexDecoder_Init(nullptr, file.data(), file.size()), nullptr);
  testkit::VcWaveWriter cut;
  cut.AddWave(1, packets);
  file = cut.Bytes();
  // Only the first 15 bytes of a valid file are offered, too few to hold its wave table.
  EXPECT_EQ(SpeexDecoder_Init(nullptr, file.data(), 15), nullptr);
  EXPECT_EQ(SpeexDecoder_Init(nullptr, nullptr, 0), nullptr);
}

// The callback gets an int as its user value, which cannot carry a pointer, so the block sizes are
// collected in a global.
std::vector<int> g_block_bytes;
int Collect(int user_data, const int16_t*, int bytes) {
  EXPECT_EQ(user_data, 9998);
  g_block_bytes.push_back(bytes);
  return 0;
}

TEST(GsmStream, SevenFramesComeInThreeBlocks) {
  void* state = GSMCodec_Native_Create();
  std::vector<int16_t> samples(7 * 160, 100);
  uint8_t* frames = GSMCodec_Native_Encode(state, samples.data(), 0, 7 * 160);
  g_block_bytes.clear();
  // A GSM frame is 33 bytes for 160 samples. The 20 bytes after the seventh frame do not make
  // another, so the count stays 7.
  EXPECT_EQ(GSMCodec_Native_DecodeEx_Init(state, frames, 0, 7 * 33 + 20, Collect, 9998), 7);
  int result;
  while ((result = GSMCodec_Native_DecodeEx_Next(state)) == 1) {
  }
  EXPECT_EQ(result, 0);
  // Each frame becomes 320 samples after doubling the rate, or 640 bytes. Seven frames are
  // delivered as three, three and one: 1920, 1920 and 640 bytes.
  EXPECT_EQ(g_block_bytes, (std::vector<int>{1920, 1920, 640}));
  EXPECT_EQ(GSMCodec_Native_DecodeEx_Next(nullptr), -1);
  // The encoded buffer belongs to the caller and is released with free, apart from the codec
  // state.
  free(frames);
  GSMCodec_Native_Destroy(state);
}

TEST(GsmStream, UpsamplingTruncatesTowardsZero) {
  const int16_t x[] = {-3, 0, 5};
  int16_t out[6];
  speech::vocalbridge::UpsampleByTwo(x, 3, out);
  // Each sample is followed by the mean of itself and the next: -3 and 0 give -1.5, cut to -1,
  // where a right shift would give -2; 0 and 5 give 2. The last sample has no successor and is
  // repeated.
  EXPECT_EQ(std::vector<int16_t>(out, out + 6), (std::vector<int16_t>{-3, -1, 0, 2, 5, 5}));
}

}  // namespace
