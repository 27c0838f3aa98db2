/*
 * Plays packaged WAV and Ogg entries through their decoders and compares the delivered PCM with
 * the bytes that went in or with what sox wrote. The fixture writes the entries to a temporary
 * package and opens the decoder on it; the decoder then fills a buffer that it shares with the
 * fixture by pointer. Each test sizes that buffer, calls Package, then OpenEntry, then Fill until
 * the end flag. OpenEntry returns the sample rate, or -1 for an entry it refuses.
 */
#include "src/sound_manager/format_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <iterator>
#include <string>
#include <vector>

#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/formats/epa_writer.h"
#include "tools/harness/scratch_dir.h"
#include "tools/testkit/speech/wav_writer.h"

namespace kj8 {
namespace sound_manager {
namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ASSERT_EQ returns from this helper only; the calling test is marked as failed but goes on.
void RunTool(const std::string& command) { ASSERT_EQ(0, std::system(command.c_str())) << command; }

// The step of 7 is odd, so any 256 bytes in a row are all different and a shifted or repeated
// chunk shows up in a comparison.
std::vector<uint8_t> Ramp(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

class DecoderTest : public libqeld::memory::testing::MemoryManagerFixture {
 protected:
  // A package of the given entries, opened by `decoder`.
  void Package(AbstractFormatDecoder* decoder, const std::map<std::string, std::vector<uint8_t>>& entries,
               const std::string& format) {
    // Each call writes the same file again and reopens the decoder on it. The map hands entries
    // over in name order, so a "zz_" entry is added after the one under test.
    formats::EpaWriter archive;
    archive.SetName("voice");
    archive.AddProperty("audio_format", format);
    for (const auto& entry : entries) archive.AddEntry(entry.first, entry.second);
    const std::string path = dir_.File("voice.epa");
    ASSERT_TRUE(archive.WriteFile(path));
    ASSERT_TRUE(decoder->Open(path.c_str()));
  }

  // Every chunk of the entry until the end flag; false on -1.
  bool DecodeAll(AbstractFormatDecoder* decoder, std::vector<uint8_t>* out, std::vector<int32_t>* chunks = nullptr) {
    // The guard turns a decoder that never sets the end flag into a failure and not an endless
    // loop.
    for (int guard = 0; guard < 1000000; ++guard) {
      bool end = false;
      const int32_t n = decoder->Fill(&end);
      if (n < 0) return false;
      if (chunks != nullptr) chunks->push_back(n);
      // Fill returns a byte count and overwrites the buffer each time, so the bytes are copied out
      // before the next call. A last chunk may be empty.
      out->insert(out->end(), pcm_storage_.begin(), pcm_storage_.begin() + n);
      if (end) return true;
    }
    return false;
  }

  // pcm_ points into the vector's storage, so both must change together; resizing pcm_storage_
  // alone could leave a dangling pointer.
  void SetBufferSize(uint32_t size) {
    pcm_storage_.assign(size, 0);
    pcm_.data = pcm_storage_.data();
    pcm_.size = size;
  }

  harness::ScratchDir dir_{"kj8_voice_"};
  std::vector<uint8_t> pcm_storage_;
  PcmBuffer pcm_;
};

// For a rate of -1 the entry must be refused, and the last two fields are not used.
struct WavCase {
  const char* name;
  testkit::WavWriter wav;
  int32_t rate;           // OpenEntry's result
  size_t data_offset;     // where the delivered bytes start in the file
  size_t delivered;       // how many bytes are delivered
};

testkit::WavWriter Wav(uint32_t f, bool fact, uint16_t format = 1, int64_t declared = -1,
                       const std::string& id = "data") {
  testkit::WavWriter wav;
  wav.format_chunk_size = f;
  wav.fact = fact;
  wav.format = format;
  wav.declared_data_size = declared;
  wav.data_id = id;
  wav.sample_rate = 22050;
  wav.data = Ramp(1000);
  return wav;
}

class WavDecoderTest : public DecoderTest, public ::testing::WithParamInterface<WavCase> {};

// The 256-byte buffer splits the 1000 data bytes into several chunks, so the joins are tested as
// well.
TEST_P(WavDecoderTest, DeliversTheDataChunkOfTheEntryOnly) {
  const WavCase& c = GetParam();
  SetBufferSize(256);
  WavFormatDecoder decoder(&pcm_);
  const std::vector<uint8_t> file = c.wav.Build();
  // Entries after the word: delivery must never run into them.
  Package(&decoder, {{"word", file}, {"zz_next", std::vector<uint8_t>(500, 0xEE)}}, "wav");
  ASSERT_EQ(c.rate, decoder.OpenEntry("word"));
  if (c.rate < 0) return;
  std::vector<uint8_t> out;
  ASSERT_TRUE(DecodeAll(&decoder, &out));
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + c.data_offset, file.begin() + c.data_offset + c.delivered), out);
}

// Offsets are sums of chunk sizes: 12 + 8 + 16 + 8 = 44 for the plain header, and 12 + 8 + 18 + 12
// + 8 = 58 with a fact chunk. Data at offset 100 is accepted, while 104 (fact with 64) and 108
// (format chunk of 80) are refused. A declared size beyond the entry is cut to the 1000 bytes
// present.
INSTANTIATE_TEST_SUITE_P(
    Cases, WavDecoderTest,
    ::testing::Values(WavCase{"plain", Wav(16, false), 22050, 44, 1000},
                      WavCase{"fact", Wav(18, true), 22050, 58, 1000},
                      WavCase{"float_format", Wav(16, false, 3), -1, 0, 0},
                      WavCase{"declared_beyond_the_entry", Wav(16, false, 1, 1u << 30), 22050, 44, 1000},
                      WavCase{"declared_short", Wav(16, false, 1, 10), 22050, 44, 10},
                      WavCase{"list_chunk", Wav(16, false, 1, -1, "LIST"), -1, 0, 0},
                      WavCase{"format_chunk_past_the_header", Wav(80, false), -1, 0, 0},
                      WavCase{"fact_past_the_header", Wav(64, true), -1, 0, 0},
                      WavCase{"largest_fact_inside", Wav(60, true), 22050, 100, 1000}),
    [](const ::testing::TestParamInfo<WavCase>& info) { return std::string(info.param.name); });

TEST_F(DecoderTest, WavDataOfTheBufferSizeIsOneFullChunkThenAnEmptyEnd) {
  SetBufferSize(1000);
  WavFormatDecoder decoder(&pcm_);
  Package(&decoder, {{"word", Wav(16, false).Build()}}, "wav");
  ASSERT_EQ(22050, decoder.OpenEntry("word"));
  // Preset to true, so the check after the first call shows that Fill writes false.
  bool end = true;
  EXPECT_EQ(1000, decoder.Fill(&end));
  EXPECT_FALSE(end);
  // A full buffer does not announce the end, even when no data is left; callers must accept a
  // final chunk of 0 bytes.
  EXPECT_EQ(0, decoder.Fill(&end));
  EXPECT_TRUE(end);
  EXPECT_EQ(-1, decoder.OpenEntry("missing"));
  std::vector<uint8_t> tiny = {'R', 'I', 'F', 'F'};
  // The same decoder is opened on a new package. Neither four bytes nor none can hold a WAV
  // header.
  Package(&decoder, {{"tiny", tiny}, {"empty", {}}}, "wav");
  EXPECT_EQ(-1, decoder.OpenEntry("tiny"));
  EXPECT_EQ(-1, decoder.OpenEntry("empty"));
}

TEST_F(DecoderTest, WavEqualsSoxData) {
  const std::string wav = dir_.File("tone.wav");
  const std::string raw = dir_.File("tone.raw");
  RunTool(std::string(KJ8_SOX) + " -n -r 16000 -b 16 -c 1 " + wav + " synth 0.3 sine 440");
  // The raw file holds the same samples without a header: 0.3 s x 16000 Hz x 2 bytes = 9600 bytes,
  // more than two buffers of 4096.
  RunTool(std::string(KJ8_SOX) + " " + wav + " -t raw " + raw);
  SetBufferSize(4096);
  WavFormatDecoder decoder(&pcm_);
  Package(&decoder, {{"tone", ReadFile(wav)}}, "wav");
  ASSERT_EQ(16000, decoder.OpenEntry("tone"));
  std::vector<uint8_t> out;
  ASSERT_TRUE(DecodeAll(&decoder, &out));
  EXPECT_EQ(ReadFile(raw), out);
}

TEST_F(DecoderTest, OggDecodesSoxSampleCountAndRestartsPerEntry) {
  const std::string wav = dir_.File("tone.wav");
  const std::string ogg = dir_.File("tone.ogg");
  RunTool(std::string(KJ8_SOX) + " -n -r 22050 -b 16 -c 1 " + wav + " synth 0.5 sine 300");
  RunTool(std::string(KJ8_OGGENC) + " -Q -o " + ogg + " " + wav);
  const size_t samples = 11025;  // 0.5 s at 22050 Hz, as sox made it
  SetBufferSize(3000);
  OggFormatDecoder decoder(&pcm_);
  Package(&decoder, {{"tone", ReadFile(ogg)}, {"zz_noise", Ramp(4000)}}, "ogg");
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  std::vector<int32_t> chunks;
  ASSERT_EQ(22050, decoder.OpenEntry("tone"));
  ASSERT_TRUE(DecodeAll(&decoder, &first, &chunks));
  // Every chunk but the last fills the buffer.
  for (size_t i = 0; i + 1 < chunks.size(); ++i) EXPECT_EQ(3000, chunks[i]);
  // Opening the entry again must start from its first sample, with nothing left over from the
  // finished run.
  ASSERT_EQ(22050, decoder.OpenEntry("tone"));
  ASSERT_TRUE(DecodeAll(&decoder, &second));
  EXPECT_EQ(first, second);
  // Two bytes per 16-bit mono sample: 22050 bytes, so the encoder's padding must not be delivered.
  EXPECT_EQ(samples * 2, first.size());
  // Bytes that are no Ogg stream.
  EXPECT_EQ(-1, decoder.OpenEntry("zz_noise"));
  bool end = false;
  // After a refused entry there is no stream to read: Fill fails and also sets the end flag, so a
  // loop that watches only the flag stops too.
  EXPECT_EQ(-1, decoder.Fill(&end));
  EXPECT_TRUE(end);
  // A failed open does not spoil the decoder for the next valid entry.
  ASSERT_EQ(22050, decoder.OpenEntry("tone"));
}

}  // namespace
}  // namespace sound_manager
}  // namespace kj8
