// Speex packets for prompt files: from libspeex's encoder directly, or made
// by the speexenc command (wideband, fixed rate, one frame
// per packet) and taken out of its Ogg stream with libogg, so prompt files
// hold packets of an encoder the reader's code never saw; and speexdec's
// decoding of the same stream for comparison.
//
// Test-kit functions; they run the commands in `scratch` (a directory the
// caller owns). One thread at a time.
#ifndef TOOLS_TESTKIT_SPEECH_SPEEX_STREAM_H_
#define TOOLS_TESTKIT_SPEECH_SPEEX_STREAM_H_

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// The audio packets of `samples` (16000 Hz) encoded by speexenc at
// `quality`; empty when the command fails.
std::vector<std::vector<uint8_t>> SpeexencPackets(const std::vector<int16_t>& samples, const std::string& scratch,
                                                  int quality = 8);

// Fixed-rate wideband packets of `samples` (16000 Hz, whole 320-sample
// frames) from libspeex's own encoder at `quality`, one packet per frame.
std::vector<std::vector<uint8_t>> LibspeexPackets(const std::vector<int16_t>& samples, int quality = 8);

// The audio packets of an Ogg Speex stream (its two header packets skipped).
std::vector<std::vector<uint8_t>> OggSpeexPackets(const std::vector<uint8_t>& stream);

// speexdec's samples of the stream that speexenc makes of `samples`.
std::vector<int16_t> SpeexdecSamples(const std::vector<int16_t>& samples, const std::string& scratch,
                                     int quality = 8);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_SPEEX_STREAM_H_
