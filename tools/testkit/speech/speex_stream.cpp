/*
 * Produces Speex packets and decoded samples from 16 kHz wideband audio by two routes, so that
 * results can be compared. LibspeexPackets encodes in process, while SpeexencPackets and
 * SpeexdecSamples run the command-line tools on files in the scratch directory. OggSpeexPackets
 * unwraps the Ogg container that speexenc writes. The tool routes reuse fixed file names, so calls
 * running at the same time need separate scratch directories.
 */
#include "tools/testkit/speech/speex_stream.h"

#include <ogg/ogg.h>
#include <speex/speex.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace testkit {
namespace {

constexpr int kHeaderPackets = 2;  // the Speex header and the comments

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Encodes `samples` into scratch/prompt.spx; false when speexenc fails.
bool Encode(const std::vector<int16_t>& samples, const std::string& scratch, int quality) {
  std::string raw = scratch + "/prompt.raw";
  // The temporary stream is closed at the end of this statement, so the samples are on disk before
  // speexenc starts.
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(2 * samples.size()));
  std::string command = "speexenc --wideband --rate 16000 --le --quality " + std::to_string(quality) + " " + raw +
                        " " + scratch + "/prompt.spx > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace

std::vector<std::vector<uint8_t>> LibspeexPackets(const std::vector<int16_t>& samples, int quality) {
  void* encoder = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
  speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
  SpeexBits bits;
  speex_bits_init(&bits);
  std::vector<std::vector<uint8_t>> packets;
  std::vector<int16_t> frame(320);
  // One wideband frame is 320 samples, or 20 ms. A trailing partial frame is dropped: 700 samples
  // give two packets and leave 60 unused.
  for (size_t at = 0; at + 320 <= samples.size(); at += 320) {
    frame.assign(samples.begin() + static_cast<long>(at), samples.begin() + static_cast<long>(at + 320));
    // Without the reset, each packet would also carry the bits of the frames before it.
    speex_bits_reset(&bits);
    speex_encode_int(encoder, frame.data(), &bits);
    std::vector<uint8_t> packet(200);
    // speex_bits_write returns the bytes it used, and the 200-byte buffer is trimmed to that.
    packet.resize(static_cast<size_t>(speex_bits_write(&bits, reinterpret_cast<char*>(packet.data()), 200)));
    packets.push_back(packet);
  }
  speex_bits_destroy(&bits);
  speex_encoder_destroy(encoder);
  return packets;
}

std::vector<std::vector<uint8_t>> OggSpeexPackets(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> packets;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  // The whole stream is handed over at once, so the page loop never has to supply more data.
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(stream.size()));
  std::memcpy(buffer, stream.data(), stream.size());
  ogg_sync_wrote(&sync, static_cast<long>(stream.size()));
  ogg_stream_state ogg;
  bool started = false;
  int seen = 0;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!started) {
      // The serial number is known only once the first page arrives; pages of other logical
      // streams are then skipped.
      ogg_stream_init(&ogg, ogg_page_serialno(&page));
      started = true;
    }
    if (ogg_page_serialno(&page) != ogg.serialno) continue;
    ogg_stream_pagein(&ogg, &page);
    ogg_packet packet;
    // A packet that continues on a later page comes out only after that page has been added.
    while (ogg_stream_packetout(&ogg, &packet) == 1) {
      if (seen++ < kHeaderPackets) continue;
      // Copied because the packet points into libogg's own buffer, which later calls may reuse.
      packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
  }
  // The stream state is initialised only if a page was found, so it is cleared only then.
  if (started) ogg_stream_clear(&ogg);
  ogg_sync_clear(&sync);
  return packets;
}

std::vector<std::vector<uint8_t>> SpeexencPackets(const std::vector<int16_t>& samples, const std::string& scratch,
                                                  int quality) {
  if (!Encode(samples, scratch, quality)) return {};
  return OggSpeexPackets(ReadAll(scratch + "/prompt.spx"));
}

// Returns the samples after a full encode and decode, or an empty vector when either tool fails.
std::vector<int16_t> SpeexdecSamples(const std::vector<int16_t>& samples, const std::string& scratch, int quality) {
  if (!Encode(samples, scratch, quality)) return {};
  std::string out = scratch + "/prompt.dec.raw";
  std::string command = "speexdec " + scratch + "/prompt.spx " + out + " > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  std::vector<uint8_t> bytes = ReadAll(out);
  // Halving rounds down, so an odd last byte is left out of the copy.
  std::vector<int16_t> decoded(bytes.size() / 2);
  std::memcpy(decoded.data(), bytes.data(), 2 * decoded.size());
  return decoded;
}

}  // namespace testkit
