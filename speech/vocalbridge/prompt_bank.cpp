/*
 * Opens a prompt file, from a path or from memory, and decodes one of its Speex waves frame by
 * frame; a separate part decodes GSM frames and hands them, doubled in rate, to a callback.
 * SpeexDecoder_Init opens a bank, SpeexDecoder_GetWaveInit prepares one wave, and
 * SpeexDecoder_GetWaveNextBuffer is then called until it returns 0. Preparing another wave first
 * releases the present one, and SpeexDecoder_Release ends the bank. The GSM part uses no bank: its
 * position lives in one static record that Init fills and Next moves on.
 */
#include "speech/vocalbridge/prompt_bank.h"

#include <gsm.h>
#include <speex/speex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <new>
#include <vector>

#include "platform/visibility.h"
#include "speech/vocalbridge/gsm_codec.h"
#include "speech/vocalbridge/rate_convert.h"

struct VCWaveBank {
  FILE* file = nullptr;
  // Points into the mapping or at the caller's memory; `mapped` tells which, and only a mapping is
  // unmapped on release. Memory from the caller must stay valid for as long as waves are prepared
  // from it.
  const uint8_t* base = nullptr;
  size_t size = 0;
  bool mapped = false;
  uint16_t keys = 0;
  uint16_t waves = 0;
  uint16_t key_table[kPromptMaxKeys][2] = {};
  std::vector<uint32_t> wave_table;  // id, size, offset per wave
  // The prepared wave.
  std::vector<uint8_t> wave;
  const uint8_t* data = nullptr;
  uint32_t data_length = 0;
  uint32_t position = 0;
  uint32_t sample_rate = 0;
  uint16_t block_align = 0;
  void* decoder = nullptr;
  SpeexBits bits;
  // speex_bits_destroy may run only on bits that were initialised, and a wave can be refused
  // before that point.
  bool bits_ready = false;
};

namespace {

constexpr uint16_t kSpeexFormatTag = 0xA109;
constexpr uint32_t kPromptRate = 16000;
// The block alignment sits at bytes 12 and 13 of the chunk, so 14 bytes are the least that cover
// the fields read here.
constexpr uint32_t kFmtMinimum = 14;
constexpr int kFindWords = 51;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint32_t Tag(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24);
}

struct GsmStream {
  const uint8_t* next = nullptr;
  int done = 0;
  int total = 0;
  WaveCallback callback = nullptr;
  int user_data = 0;
};
GsmStream g_gsm_stream;

}  // namespace

extern "C" {

// Steps through 4-byte words instead of walking from chunk to chunk, so a tag is found only at a
// multiple of 4 within the first 51 words. The signed bound keeps a size below 8 from wrapping
// round, and a hit leaves at least one word to read: for size 48, i ends at 9 and the furthest
// result is byte 44. The length is passed on as the file gives it, unbounded; without a hit it is
// not written.
PLATFORM_EXPORT const uint8_t* FindChunk(const uint8_t* base, uint32_t size, uint32_t tag,
                                         uint32_t* length) {
  if (base == nullptr) return nullptr;
  for (uint32_t i = 0; static_cast<int64_t>(i) < static_cast<int64_t>(size / 4) - 2 && i < kFindWords; ++i) {
    if (U32(base + 4 * i) == tag) {
      if (length != nullptr) *length = U32(base + 4 * (i + 1));
      return base + (i + 2) * 4;
    }
  }
  return nullptr;
}

PLATFORM_EXPORT void SpeexDecoder_GetWaveRelease(VCWaveBank* bank) {
  if (bank == nullptr) return;
  if (bank->decoder != nullptr) speex_decoder_destroy(bank->decoder);
  if (bank->bits_ready) speex_bits_destroy(&bank->bits);
  bank->decoder = nullptr;
  bank->bits_ready = false;
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint8_t>().swap(bank->wave);
  bank->data = nullptr;
  bank->data_length = bank->position = 0;
}

PLATFORM_EXPORT void SpeexDecoder_Release(VCWaveBank* bank) {
  if (bank == nullptr) return;
  SpeexDecoder_GetWaveRelease(bank);
  if (bank->mapped) munmap(const_cast<uint8_t*>(bank->base), bank->size);
  if (bank->file != nullptr) fclose(bank->file);
  delete bank;
}

// Tries the path first and turns to `address` only if the file can't be opened, measured or
// mapped. A file that maps but fails the checks below ends in null, with no second try at
// `address`.
PLATFORM_EXPORT VCWaveBank* SpeexDecoder_Init(const char* path, const void* address, size_t size) {
  auto* bank = new (std::nothrow) VCWaveBank();
  if (bank == nullptr) return nullptr;
  if (path != nullptr) {
    bank->file = fopen(path, "rb");
    long length = -1;
    if (bank->file != nullptr && fseek(bank->file, 0, SEEK_END) == 0) length = ftell(bank->file);
    if (length > 0 && fseek(bank->file, 0, SEEK_SET) == 0) {
      void* map = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fileno(bank->file), 0);
      if (map != MAP_FAILED) {
        bank->base = static_cast<const uint8_t*>(map);
        bank->size = static_cast<size_t>(length);
        bank->mapped = true;
      }
    }
    if (!bank->mapped && bank->file != nullptr) {
      fclose(bank->file);
      bank->file = nullptr;
    }
  }
  if (!bank->mapped) {
    if (address == nullptr) {
      delete bank;
      return nullptr;
    }
    bank->base = static_cast<const uint8_t*>(address);
    bank->size = size;
  }
  if (bank->size < 8 || U32(bank->base) != kPromptMagic) {
    SpeexDecoder_Release(bank);
    return nullptr;
  }
  uint16_t keys = U16(bank->base + 4);
  bank->waves = U16(bank->base + 6);
  // The wave table follows the whole key table; only the first keys are kept.
  size_t wave_table_at = 8 + 4 * static_cast<size_t>(keys);
  // Covers the key table too, since it lies before the wave table. With 200 keys and 10 waves the
  // wave table starts at 808 and the content must have 928 bytes, though only 128 keys are kept.
  if (wave_table_at + 12 * static_cast<size_t>(bank->waves) > bank->size) {
    SpeexDecoder_Release(bank);
    return nullptr;
  }
  bank->keys = keys > kPromptMaxKeys ? kPromptMaxKeys : keys;
  for (int k = 0; k < bank->keys; ++k) {
    bank->key_table[k][0] = U16(bank->base + 8 + 4 * k);
    bank->key_table[k][1] = U16(bank->base + 10 + 4 * k);
  }
  try {
    bank->wave_table.resize(3 * static_cast<size_t>(bank->waves));
  } catch (...) {
    SpeexDecoder_Release(bank);
    return nullptr;
  }
  for (size_t i = 0; i < bank->wave_table.size(); ++i) {
    bank->wave_table[i] = U32(bank->base + wave_table_at + 4 * i);
  }
  return bank;
}

// Turns the key into a wave id through the key table, or takes the key itself as the id if no
// entry matches, then copies that wave and checks its header. Returns the samples per frame, 16000
// * 40 / 2000 = 320, or -1. After a failure no wave can be decoded, because the former one is
// released at the start.
PLATFORM_EXPORT int SpeexDecoder_GetWaveInit(VCWaveBank* bank, int key) {
  if (bank == nullptr) return -1;
  SpeexDecoder_GetWaveRelease(bank);
  uint32_t id = static_cast<uint32_t>(key);
  for (int k = 0; k < bank->keys; ++k) {
    // The range test stops a wide key from matching by its low 16 bits: 65537 would otherwise be
    // taken for 1.
    if (bank->key_table[k][0] == static_cast<uint16_t>(key) && key >= 0 && key <= 0xFFFF) {
      id = bank->key_table[k][1];
      break;
    }
  }
  const uint32_t* entry = nullptr;
  for (size_t w = 0; w < bank->waves; ++w) {
    if (bank->wave_table[3 * w] == id) {
      entry = &bank->wave_table[3 * w];
      break;
    }
  }
  if (entry == nullptr) return -1;
  // Added in 64 bits, because offset and size can pass 32: 0xFFFFFFF0 + 0x20 would wrap to 0x10
  // and get through the test.
  uint64_t end = static_cast<uint64_t>(entry[2]) + entry[1];
  if (end > bank->size) return -1;  // outside the file
  try {
    bank->wave.assign(bank->base + entry[2], bank->base + end);
  } catch (...) {
    return -1;
  }
  const uint8_t* w = bank->wave.data();
  auto size = static_cast<uint32_t>(bank->wave.size());
  uint32_t fmt_length = 0;
  const uint8_t* fmt = FindChunk(w, size, Tag("fmt "), &fmt_length);
  const uint8_t* data = FindChunk(w, size, Tag("data"), &bank->data_length);
  bool ok = FindChunk(w, size, Tag("RIFF"), nullptr) != nullptr &&
            FindChunk(w, size, Tag("WAVE"), nullptr) != nullptr && fmt != nullptr && data != nullptr;
  const uint8_t* wave_end = w + size;
  if (ok) {
    // The length written in the chunk does not prove that the bytes exist, so the distance to the
    // wave's end is tested as well.
    ok = fmt_length >= kFmtMinimum && static_cast<size_t>(wave_end - fmt) >= kFmtMinimum &&
         U16(fmt) == kSpeexFormatTag;
  }
  if (ok) {
    bank->sample_rate = U32(fmt + 4);
    bank->block_align = U16(fmt + 12);
    // Packets are read only inside the wave.
    auto room = static_cast<uint32_t>(wave_end - data);
    if (bank->data_length > room) bank->data_length = room;
    // The wideband decoder always writes 320 samples, twice the capacity an 8000 Hz wave asks for.
    ok = bank->sample_rate == kPromptRate && bank->block_align != 0;
  }
  if (ok) {
    bank->data = data;
    bank->decoder = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    ok = bank->decoder != nullptr;
  }
  if (!ok) {
    SpeexDecoder_GetWaveRelease(bank);
    return -1;
  }
  int on = 1;
  speex_decoder_ctl(bank->decoder, SPEEX_SET_ENH, &on);
  speex_decoder_ctl(bank->decoder, SPEEX_SET_HIGHPASS, &on);
  speex_bits_init(&bank->bits);
  bank->bits_ready = true;
  bank->position = 0;
  return static_cast<int>(bank->sample_rate * 40u / 2000u);
}

PLATFORM_EXPORT int SpeexDecoder_GetWaveNextBuffer(VCWaveBank* bank, int16_t* out, int capacity) {
  if (bank == nullptr || bank->decoder == nullptr || out == nullptr) return 0;
  // Capacity counts samples, not bytes: 40 * 16000 / 1000 / 2 = 320. The 0 returned here is the
  // same as at the end of the data, so a caller can't tell the two apart.
  if (capacity < static_cast<int>(40 * bank->sample_rate / 1000 / 2)) return 0;
  // A packet that does not fit whole inside the data is not read.
  if (static_cast<uint64_t>(bank->position) + bank->block_align > bank->data_length) return 0;
  speex_bits_read_from(&bank->bits, reinterpret_cast<const char*>(bank->data + bank->position),
                       bank->block_align);
  speex_decode_int(bank->decoder, &bank->bits, out);
  bank->position += bank->block_align;
  return 1;
}

// Keeps a pointer to the caller's bytes, not a copy, so they must stay valid until the last Next.
// Returns the number of whole frames and drops a partial one at the end. The reset comes first, so
// refused arguments leave a stream of 0 frames.
PLATFORM_EXPORT int GSMCodec_Native_DecodeEx_Init(void* /*state*/, const uint8_t* bytes, int offset,
                                                  int count, WaveCallback callback, int user_data) {
  g_gsm_stream = GsmStream();
  if (bytes == nullptr || offset < 0 || count < 0) return 0;
  g_gsm_stream.next = bytes + offset;
  g_gsm_stream.total = count / kGsmFrameBytes;
  g_gsm_stream.callback = callback;
  g_gsm_stream.user_data = user_data;
  return g_gsm_stream.total;
}

// Decodes up to three frames and returns 1, or 0 when none are left. At GSM's 160 samples a frame,
// three frames make 480 samples, 960 after doubling, and so 1920 bytes for the callback. The
// position moves only at the end, so a -1 for lack of memory skips no frames.
PLATFORM_EXPORT int GSMCodec_Native_DecodeEx_Next(void* state) {
  if (state == nullptr) return -1;
  GsmStream& s = g_gsm_stream;
  int n = s.total - s.done;
  if (n > 3) n = 3;
  if (n <= 0) return 0;
  const int count = n * kGsmFrameSamples;
  std::vector<int16_t> decoded, doubled;
  try {
    decoded.resize(static_cast<size_t>(count));
    doubled.resize(2 * static_cast<size_t>(count));
  } catch (...) {
    return -1;
  }
  // The GSM state carries over from frame to frame, so frames must be decoded in stream order.
  for (int f = 0; f < n; ++f) {
    gsm_decode(static_cast<gsm>(state), const_cast<gsm_byte*>(s.next + f * kGsmFrameBytes),
               decoded.data() + f * kGsmFrameSamples);
  }
  speech::vocalbridge::UpsampleByTwo(decoded.data(), count, doubled.data());
  if (s.callback != nullptr) s.callback(s.user_data, doubled.data(), 4 * count);
  s.next += n * kGsmFrameBytes;
  s.done += n;
  return 1;
}

}  // extern "C"
