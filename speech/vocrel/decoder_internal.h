// Helpers shared by the decoder's search and its command table and results.
#ifndef SPEECH_VOCREL_DECODER_INTERNAL_H_
#define SPEECH_VOCREL_DECODER_INTERNAL_H_

#include <cstdint>

#include "speech/vocrel/decoder.h"

namespace vocrel {

// Every cost sum goes through these: kept within -30000 .. 30000.
int32_t SaturateCost(int64_t v);
int32_t AddCost(int32_t a, int32_t b);
// The result triple of the current result, from the end records (no side effects).
void ResultTriple(const Decoder* d, int32_t* main, int32_t* prefix, int32_t* suffix);
void FreeHomonyms(Decoder* d);
// The category bit of word model c (1, 2, 4 or 8) from the boundaries.
inline int32_t DecoderCategory(const Decoder* d, int32_t c) {
  if (c < d->b2) return 1;
  if (c < d->b4) return 2;
  if (c < d->b8) return 4;
  return 8;
}
void FreeWordModel(DecoderWordModel* w);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_DECODER_INTERNAL_H_
