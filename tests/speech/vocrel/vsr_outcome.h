// What the recogniser's tests compare between ways of feeding one utterance:
// the first result and everything read back through the exports after the
// audio, fed in blocks through Vsr_AddSample or through Vsr_SampleToFeature
// and Vsr_DecodeFrame.
#ifndef TESTS_SPEECH_VOCREL_VSR_OUTCOME_H_
#define TESTS_SPEECH_VOCREL_VSR_OUTCOME_H_

#include <algorithm>
#include <sstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "speech/vocrel/vsr_exports.h"

namespace vocrel {

// The result's main command when the pump ended the utterance (status 0),
// else the main command of the best N-best path; -1 for none.
inline int32_t VsrFirstResult(VsrRecognizer* h, int32_t status) {
  int32_t ids[3] = {-1, -1, -1};
  if (status == 0 && Vsr_GetResultEx(h, nullptr, nullptr, &ids[0], nullptr, nullptr, &ids[1], nullptr, nullptr,
                                     &ids[2]) == 0) {
    return ids[1];
  }
  uint16_t score;
  if (Vsr_GetNBestPath(h, 0, &score, nullptr, nullptr, &ids[0], nullptr, nullptr, &ids[1], nullptr, nullptr,
                       &ids[2]) == 0) {
    return ids[1];
  }
  return -1;
}

// Starts, feeds `audio` in blocks of the cycled sizes and describes the
// status (-31 counted as -3: both mean the utterance goes on), the first
// result, the confidence score, the N-best paths and the main words' N-best list.
inline std::string VsrOutcome(VsrRecognizer* h, const std::vector<int16_t>& audio, const std::vector<int32_t>& blocks,
                              bool frame_calls) {
  std::ostringstream out;
  if (Vsr_StartRecognition(h) != 0) return "no start";
  size_t at = 0, b = 0;
  int32_t status = kVsrNoFrame;
  while (at < audio.size()) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(blocks[b++ % blocks.size()], audio.size() - at));
    if (frame_calls) {
      status = Vsr_SampleToFeature(h, audio.data() + at, n);
      if (status != 0 && status != kVsrTimeout) break;
      int32_t d;
      while ((d = Vsr_DecodeFrame(h)) == kVsrContinue) {
      }
      status = d;
      if (d != kVsrNoFrame) break;
    } else {
      status = Vsr_AddSample(h, audio.data() + at, n);
      if (status != kVsrContinue && status != kVsrNoFrame) break;
    }
    at += static_cast<size_t>(n);
  }
  out << "status " << (status == kVsrNoFrame ? kVsrContinue : status);
  out << " first " << VsrFirstResult(h, status) << " cp " << Vsr_GetResultCPScore(h);
  for (int32_t rank = 0; rank < kVsrNBest; ++rank) {
    uint16_t score = 0;
    int32_t ids[3] = {};
    if (Vsr_GetNBestPath(h, rank, &score, nullptr, nullptr, &ids[0], nullptr, nullptr, &ids[1], nullptr, nullptr,
                         &ids[2]) != 0) {
      break;
    }
    out << " path " << ids[0] << "/" << ids[1] << "/" << ids[2] << "@" << score;
  }
  for (int32_t rank = 0; rank < kVsrNBest; ++rank) {
    int32_t id = -1;
    const int32_t score = Vsr_GetNBest(h, rank, nullptr, nullptr, &id, 8);
    if (score == kVsrNoRank) break;
    out << " nbest " << id << "@" << score;
  }
  return out.str();
}

// Runs `run` alone and then on two threads at once; every run's outcomes.
inline std::vector<std::vector<std::string>> VsrRunAloneAndOnTwoThreads(
    const std::function<void(std::vector<std::string>*)>& run) {
  std::vector<std::vector<std::string>> out(3);
  run(&out[0]);
  std::thread a(run, &out[1]), b(run, &out[2]);
  a.join();
  b.join();
  return out;
}

}  // namespace vocrel

#endif  // TESTS_SPEECH_VOCREL_VSR_OUTCOME_H_
