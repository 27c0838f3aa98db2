#include "speech/saytone/voice.h"

#include <speex/speex.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "speech/saytone/saytone_tables.h"

namespace saytone {
namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Whether [offset, offset + bytes) lies inside a block of known size.
bool Inside(size_t size, uint64_t offset, uint64_t bytes) {
  return size == kUnknownSize || (offset <= size && bytes <= size - offset);
}

constexpr int32_t kMaxUnitRate = 96000;

// The Speex mode of a unit rate: narrowband at 8000 Hz, wideband otherwise.
const SpeexMode* SpeexModeFor(int32_t rate) { return rate == 8000 ? &speex_nb_mode : &speex_wb_mode; }
int32_t SpeexFrame(int32_t rate) { return rate == 8000 ? 160 : 320; }

}  // namespace

int32_t ReadVoiceHeader(const uint8_t* data, size_t size, VoiceHeader* out) {
  if (!data || (size != kUnknownSize && size < static_cast<size_t>(kVoiceHeaderSize))) return -1;
  if (U16(data) != kVoiceMagic || data[2] != kVoiceVersion) return -1;
  VoiceHeader h;
  h.version = data[2];
  h.language = data[3];
  h.coding = data[19];
  h.percentage = U16(data + 20);
  h.min_buffer = U16(data + 22);
  uint32_t rate = U32(data + 24);
  h.count = U16(data + 28);
  h.keys = U32(data + 120);
  h.units = U32(data + 124);
  if (h.coding != kCodingPcm && h.coding != kCodingSpeex && h.coding != kCodingG721) return -1;
  if (rate == 0 || rate > static_cast<uint32_t>(kMaxUnitRate)) return -1;
  h.rate = static_cast<int32_t>(rate);
  if (h.count > 0) {
    if (!Inside(size, h.keys, 2ull * h.count) || !Inside(size, h.units, 20ull * h.count)) return -1;
    for (int32_t i = 1; i < h.count; ++i) {
      if (U16(data + h.keys + 2 * i) <= U16(data + h.keys + 2 * (i - 1))) return -1;
    }
  }
  *out = h;
  return 0;
}

bool FindUnit(const uint8_t* data, size_t size, const VoiceHeader& h, uint16_t key, int32_t tone, VoiceUnit* out) {
  if (!data || h.count <= 0) return false;
  int32_t lo = 0;
  int32_t hi = h.count - 1;
  int32_t found = -1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    uint16_t k = U16(data + h.keys + 2 * mid);
    if (k == key) {
      found = mid;
      break;
    }
    if (k < key) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (found < 0) return false;
  const uint8_t* row = data + h.units + 20 * found;
  int32_t order[5] = {tone, 1, 2, 3, 4};
  for (int32_t t : order) {
    if (t < 0 || t > 4) continue;
    uint32_t offset = U32(row + 4 * t);
    if (offset == kNoUnit || !Inside(size, offset, 12)) continue;
    const uint8_t* u = data + offset;
    VoiceUnit unit;
    unit.samples = U16(u);
    unit.unvoiced = U16(u + 2);
    unit.marks = u[6];
    // A unit of at most 2 samples is missing.
    if (unit.samples <= 2 || unit.marks < 2) continue;
    if (!Inside(size, offset + 12ull, static_cast<uint64_t>(unit.marks) - 1)) continue;
    unit.periods = u + 12;
    // Periods of 0 or marks past the samples would repeat forever: missing.
    int64_t end = unit.unvoiced;
    bool usable = true;
    for (int32_t i = 0; i + 1 < unit.marks; ++i) {
      if (unit.periods[i] == 0) usable = false;
      end += unit.periods[i];
    }
    if (!usable || end > unit.samples) continue;
    unit.coded = u + 11 + unit.marks;
    uint64_t coded_offset = offset + 11ull + unit.marks;
    // At most twice the rate of samples are decoded (the synthesis holds no
    // more): a longer unit is spoken from its start, with the pitch marks
    // that lie inside what is decoded.
    if (unit.samples > 2 * h.rate) {
      unit.samples = 2 * h.rate;
      int32_t marks = 1;
      int64_t at = unit.unvoiced + unit.periods[0];
      while (marks < unit.marks && at <= unit.samples) {
        ++marks;
        if (marks < unit.marks) at += unit.periods[marks - 1];
      }
      if (unit.unvoiced > unit.samples || marks < 2) continue;
      unit.marks = marks;
    }
    uint64_t need;
    if (h.coding == kCodingPcm) {
      need = 2ull * unit.samples;
    } else if (h.coding == kCodingG721) {
      need = (unit.samples + 1ull) / 2;
    } else {
      need = 1;  // the packet size byte; packets are checked while decoding
    }
    if (!Inside(size, coded_offset, need)) continue;
    unit.coded_size = size == kUnknownSize ? SIZE_MAX : size - coded_offset;
    *out = unit;
    return true;
  }
  return false;
}

int32_t DecodeUnit(const VoiceHeader& h, const VoiceUnit& unit, int16_t* out) {
  int32_t n = unit.samples;
  if (h.coding == kCodingPcm) {
    for (int32_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(U16(unit.coded + 2 * i));
    return n;
  }
  if (h.coding == kCodingG721) {
    g72x_state state;
    g72x_init_state(&state);
    for (int32_t i = 0; i < n; ++i) {
      uint8_t byte = unit.coded[i / 2];
      int32_t code = (i & 1) ? (byte & 0x0F) : (byte >> 4);
      out[i] = static_cast<int16_t>(g721_decoder(code, &state));
    }
    return n;
  }
  // Speex: one packet-size byte, then one packet per decoder frame.
  int32_t packet = unit.coded[0];
  int32_t frame = SpeexFrame(h.rate);
  int32_t frames = (n + frame - 1) / frame;
  if (packet <= 0) return -1;
  if (unit.coded_size != SIZE_MAX &&
      static_cast<uint64_t>(frames) * packet + 1 > static_cast<uint64_t>(unit.coded_size)) {
    // Packets past the block: decode what lies inside, then stop.
    frames = static_cast<int32_t>((unit.coded_size - 1) / packet);
    if (frames <= 0) return -2;
  }
  void* state = speex_decoder_init(SpeexModeFor(h.rate));
  if (!state) return -1;
  int enhance = 0;
  speex_decoder_ctl(state, SPEEX_SET_ENH, &enhance);
  SpeexBits bits;
  speex_bits_init(&bits);
  spx_int16_t pcm[320];
  int32_t written = 0;
  int32_t result = 0;
  for (int32_t f = 0; f < frames && written < n; ++f) {
    speex_bits_read_from(&bits, reinterpret_cast<const char*>(unit.coded + 1 + f * packet), packet);
    int ret = speex_decode_int(state, &bits, pcm);
    if (ret == 0 && speex_bits_remaining(&bits) < 0) ret = -2;
    if (ret != 0) {
      result = ret < 0 ? ret : -1;
      break;
    }
    int32_t take = std::min(frame, n - written);
    for (int32_t i = 0; i < take; ++i) out[written + i] = static_cast<int16_t>(std::clamp<int32_t>(pcm[i], -32000, 32000));
    written += take;
  }
  speex_bits_destroy(&bits);
  speex_decoder_destroy(state);
  if (result < 0) return result;
  if (written < n) return -2;  // the packets ended before the samples
  return written;
}

ChiTTSDataMgr* ChiTTSDataMgr_Create(const void* data, int32_t kind, size_t size) {
  if (kind != 0 && kind != 2) return nullptr;
  ChiTTSDataMgr* m = static_cast<ChiTTSDataMgr*>(std::calloc(1, sizeof(ChiTTSDataMgr)));
  if (!m) return nullptr;
  m->kind = kind;
  if (kind == 0) {
    m->data = static_cast<const uint8_t*>(data);
    m->size = size;
    if (ReadVoiceHeader(m->data, size, &m->header) != 0) {
      std::free(m);
      return nullptr;
    }
  } else {
    // A path: the default header, no units.
    m->path = data ? bsr_strdup(static_cast<const char*>(data)) : nullptr;
    uint8_t* h = m->default_header;
    h[0] = 0xAA;
    h[1] = 0x55;
    h[2] = kVoiceVersion;
    h[3] = 1;
    h[17] = 1;
    h[19] = kCodingG721;
    h[20] = 120;
    h[22] = 4400 & 0xFF;
    h[23] = 4400 >> 8;
    h[24] = 16000 & 0xFF;
    h[25] = 16000 >> 8;
    m->data = h;
    m->size = kVoiceHeaderSize;
    ReadVoiceHeader(h, kVoiceHeaderSize, &m->header);
  }
  m->out_rate = m->header.rate;
  m->stretch = m->header.percentage * 256 / 100;
  m->speed = 256;
  return m;
}

void ChiTTSDataMgr_Destroy(ChiTTSDataMgr* m) {
  if (!m) return;
  std::free(m->path);
  std::free(m);
}

// Unit synthesis.

struct ChiSynth {
  ChiTTSDataMgr* m;
  const uint16_t* keys;
  const uint8_t* tones;
  const uint8_t* durations;
  const uint8_t* breaks;
  const uint16_t* periods;
  int32_t count;
  int32_t position;
  int32_t longest;
  int32_t capacity;  // overlap tail capacity
  int16_t* tail;
  int32_t tail_length;
  ResampleState resampler;
  int32_t elapsed;
  int32_t total;
  int32_t chunk;
  int32_t ms10;
  int32_t ms30;
  // Scratch, sized at start.
  int16_t* unit;      // decoded unit, 2 * rate
  int16_t* syllable;  // one syllable with the tail before it
  int32_t syllable_room;
  int32_t* marks;     // target pitch marks
  int32_t* plan;      // the source period of each target mark
  int32_t mark_room;
  int16_t* resampled;  // one resampler block's output (its limit)
};

namespace {

int32_t Scaled(int32_t speed, int32_t rate, int32_t units) {
  return static_cast<int32_t>(static_cast<int64_t>(speed) * (static_cast<int64_t>(rate) * units / 1024) / 256);
}

// Overlap share (percent) of an initial.
int32_t InitialOverlap(const char* name) {
  static const char* const k10[] = {"#", "b", "p", "d", "t", "g", "k", "l"};
  static const char* const k30[] = {"f", "h", "T", "S", "s", "R", "m", "n"};
  static const char* const k20[] = {"j", "Z", "z", "<", "C", "c"};
  for (const char* n : k10) {
    if (bsr_strcmp(n, name) == 0) return 10;
  }
  for (const char* n : k30) {
    if (bsr_strcmp(n, name) == 0) return 30;
  }
  for (const char* n : k20) {
    if (bsr_strcmp(n, name) == 0) return 20;
  }
  return 0;
}

bool IsSonorant(const char* name) {
  return bsr_strcmp(name, "m") == 0 || bsr_strcmp(name, "n") == 0 || bsr_strcmp(name, "l") == 0 ||
         bsr_strcmp(name, "R") == 0;
}

// Raised-cosine weight (Q14, 0..16384) at x of a rising half of length len
// (0 <= x < len), from the 404-entry cosine table over 0..pi. The falling
// half of the same length is 16384 minus it, so two halves laid over each
// other add up to one exactly.
int32_t Rise(int32_t x, int32_t len) {
  int32_t idx = static_cast<int32_t>(static_cast<int64_t>(x) * 403 / len);
  return 8192 - g_sCosTable[idx];
}

// Which source period each target period repeats: source period j fills
// target periods [(j T + S/2) / S, ((j + 1) T + S/2) / S), that is each
// source period floor(T / S) times with the remainder spread evenly over
// them, or, with fewer target periods than source ones, the dropped periods
// spread evenly.
void PlanPeriods(int32_t first, int32_t source, int32_t target, int32_t* plan) {
  int32_t k = 0;
  for (int32_t j = 0; j < source; ++j) {
    int32_t end = static_cast<int32_t>((static_cast<int64_t>(j + 1) * target + source / 2) / source);
    for (; k < end; ++k) plan[k] = first + j;
  }
}

// The rebuilt voiced part: target period k is source period plan[k] (starting
// at source mark marks[plan[k]]). Where periods were dropped after it, the
// period fades linearly into the samples just before the next kept source
// period, so that the chain of periods runs on without a jump.
struct RebuiltPeriods {
  const int16_t* x;
  const int32_t* marks;
  const int32_t* plan;
  int32_t count;
  int32_t Length(int32_t k) const { return marks[plan[k] + 1] - marks[plan[k]]; }
  int32_t Sample(int32_t k, int32_t d) const {
    int32_t j = plan[k];
    int32_t p = Length(k);
    int32_t v = x[marks[j] + d];
    if (k + 1 < count && plan[k + 1] > j + 1) {
      int32_t next = x[marks[plan[k + 1]] - p + d];
      v = (v * (p - d) + next * d) / p;
    }
    return v;
  }
};

void Fade(int16_t* s, int32_t n, bool in) {
  if (n < 2) return;
  if (in) {
    bsr_ffade_in(s, n);
  } else {
    bsr_ffade_out(s, n);
  }
}

// Time-scales the unvoiced start src[0..n) to target samples into dst.
int32_t ScaleUnvoiced(const int16_t* src, int32_t n, int32_t target, int16_t* dst) {
  if (n < 480 || target <= 0) {
    std::memcpy(dst, src, n * sizeof(int16_t));
    return n;
  }
  int32_t ratio = static_cast<int32_t>(static_cast<int64_t>(target) * 65536 / n);
  if (ratio >= 58982) {
    // Lengthening: silence before it, faded in.
    int32_t pad = std::clamp(target - n, 0, 480);
    std::memset(dst, 0, pad * sizeof(int16_t));
    std::memcpy(dst + pad, src, n * sizeof(int16_t));
    Fade(dst + pad, std::min(128, n), true);
    return pad + n;
  }
  ratio = std::max(ratio, 39321);
  // Overlap-add of 768-sample blocks taken every 256 input samples, placed
  // every ratio * 256 output samples at the lag of greatest correlation.
  constexpr int32_t kBlock = 768;
  constexpr int32_t kHop = 256;
  int32_t out_hop = static_cast<int32_t>(static_cast<int64_t>(ratio) * kHop >> 16);
  std::memcpy(dst, src, std::min(n, kBlock) * sizeof(int16_t));
  int32_t written = std::min(n, kBlock);
  int32_t in = kHop;
  int32_t at = out_hop;
  while (in + kBlock <= n) {
    int32_t overlap = written - at;
    if (overlap <= 0) break;
    int32_t best_lag = 0;
    int64_t best = INT64_MIN;
    int32_t search = std::min(overlap / 2, 128);
    for (int32_t lag = -search; lag <= search; lag += 4) {
      int32_t start = at + lag;
      if (start < 0 || start >= written) continue;
      int32_t len = std::min(written - start, kBlock);
      int64_t corr = 0;
      for (int32_t i = 0; i < len; i += 2) corr += static_cast<int64_t>(dst[start + i]) * src[in + i];
      if (corr > best) {
        best = corr;
        best_lag = lag;
      }
    }
    int32_t start = std::max(0, at + best_lag);
    int32_t fade = written - start;
    for (int32_t i = 0; i < kBlock; ++i) {
      int32_t v = src[in + i];
      if (i < fade) v = (dst[start + i] * (fade - i) + v * i) / fade;
      dst[start + i] = static_cast<int16_t>(v);
    }
    written = start + kBlock;
    in += kHop;
    at += out_hop;
  }
  int32_t rest = n - (in + kBlock - kHop);
  if (rest > 0) {
    std::memcpy(dst + written, src + n - rest, rest * sizeof(int16_t));
    written += rest;
  }
  return written;
}

}  // namespace

ChiSynth* ChiSynthStart(ChiTTSDataMgr* m, const uint16_t* keys, const uint8_t* tones, const uint8_t* durations,
                        const uint8_t* breaks, const uint16_t* periods, int32_t count, int32_t* chunk) {
  if (!m || !keys || !tones || !durations || !breaks || !periods || count <= 0 || !chunk) return nullptr;
  const VoiceHeader& h = m->header;
  if (h.coding != kCodingPcm && h.coding != kCodingSpeex && h.coding != kCodingG721) return nullptr;
  ChiSynth* s = static_cast<ChiSynth*>(std::calloc(1, sizeof(ChiSynth)));
  if (!s) return nullptr;
  s->m = m;
  s->keys = keys;
  s->tones = tones;
  s->durations = durations;
  s->breaks = breaks;
  s->periods = periods;
  s->count = count;
  int32_t longest_d = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t d = durations[2 * i] + durations[2 * i + 1] + 100;
    longest_d = std::max(longest_d, d);
    s->total += d;
  }
  int32_t L = std::max(Scaled(m->speed, h.rate, longest_d), h.min_buffer);
  L += L / 2;
  s->longest = L;
  s->capacity = L / 4;
  bsr_resample_reset(&s->resampler, h.rate, m->out_rate);
  s->ms10 = h.rate / 100;
  s->ms30 = 3 * h.rate / 100;
  // A syllable holds at most its unvoiced start (the unit's, at most the
  // unit) plus the voiced span (at most L, or the unit's voiced length),
  // plus the tail of the previous one.
  s->syllable_room = L + 2 * h.rate + s->capacity + 4096;
  s->mark_room = s->syllable_room / 2 + 8;
  s->unit = static_cast<int16_t*>(std::calloc(2 * h.rate + 16, sizeof(int16_t)));
  s->syllable = static_cast<int16_t*>(std::calloc(s->syllable_room, sizeof(int16_t)));
  s->tail = static_cast<int16_t*>(std::calloc(s->capacity + 1, sizeof(int16_t)));
  s->marks = static_cast<int32_t*>(std::calloc(s->mark_room, sizeof(int32_t)));
  s->plan = static_cast<int32_t*>(std::calloc(s->mark_room, sizeof(int32_t)));
  // A block can give up to the resampler's limit of outputs: at a high
  // ratio (a unit rate far below the output rate) far more than its input.
  s->resampled = static_cast<int16_t*>(std::calloc(s->resampler.limit + 16, sizeof(int16_t)));
  if (!s->unit || !s->syllable || !s->tail || !s->marks || !s->plan || !s->resampled) {
    ChiSynthFin(s);
    return nullptr;
  }
  int64_t room = s->syllable_room;
  int32_t out_rate = std::max(m->out_rate, 1);
  if (out_rate > h.rate) room = room * out_rate / h.rate;
  int64_t wanted = std::max<int64_t>(*chunk, room) + 2 * kResampleBlock + 128;
  s->chunk = static_cast<int32_t>(std::min<int64_t>(wanted, 1 << 24));
  *chunk = s->chunk;
  return s;
}

void ChiSynthFin(ChiSynth* s) {
  if (!s) return;
  std::free(s->unit);
  std::free(s->syllable);
  std::free(s->tail);
  std::free(s->marks);
  std::free(s->plan);
  std::free(s->resampled);
  std::free(s);
}

namespace {

// Builds syllable i into s->syllable after the kept tail; returns the new
// length of the buffer (tail included) and the voiced offset, or 0 when the
// syllable is skipped.
int32_t BuildSyllable(ChiSynth* s, int32_t i, const SynthControl& control, int32_t* voiced_at) {
  ChiTTSDataMgr* m = s->m;
  const VoiceHeader& h = m->header;
  const uint16_t* contour = s->periods + 20 * i;
  for (int32_t k = 0; k < 20; ++k) {
    if (contour[k] < 1) return 0;
  }
  VoiceUnit unit;
  if (!FindUnit(m->data, m->size, h, s->keys[i], s->tones[i], &unit)) return 0;
  int32_t decoded = DecodeUnit(h, unit, s->unit);
  if (decoded <= 0) return 0;  // Speex -1/-2: skipped like a missing unit

  int32_t initial = s->keys[i] & 0xFF;
  const char* initial_name = initial < kLexiconPhoneCount ? kChiPhoneNames[initial] : "";
  int32_t e = Scaled(m->speed, h.rate, s->durations[2 * i]);
  int32_t c = Scaled(m->speed, h.rate, s->durations[2 * i + 1] + 100);
  int32_t pct = InitialOverlap(initial_name);
  bool prev_joined = control.overlap && i > 0 && s->breaks[i - 1] == 0;
  int32_t overlap = prev_joined ? e * pct / 100 : 0;

  int16_t* out = s->syllable + s->tail_length;
  int32_t room = s->syllable_room - s->tail_length;
  int32_t unvoiced_len = 0;
  int32_t span;
  int32_t source_start;
  if (IsSonorant(initial_name)) {
    span = e + c + overlap;
    source_start = 0;
  } else {
    int32_t target = std::min(unit.unvoiced + (bsr_strcmp(initial_name, "#") == 0 ? 0 : s->ms30), e);
    unvoiced_len = ScaleUnvoiced(s->unit, unit.unvoiced, target, out);
    span = c;
    source_start = unit.unvoiced;
  }
  // Source pitch marks; periods run from one mark to the next.
  int32_t n_src = unit.marks;
  int32_t src_marks[256];
  src_marks[0] = unit.unvoiced;
  for (int32_t k = 1; k < n_src; ++k) src_marks[k] = src_marks[k - 1] + unit.periods[k - 1];
  int32_t source_periods = n_src - 1;
  int32_t voiced_source = src_marks[n_src - 1] - source_start;
  span = std::max(span, voiced_source * 166 / 256);
  span = std::min(span, room - unvoiced_len - 1024);
  if (span <= 0) return 0;
  // Target marks: each advances by the contour's period at its place.
  int32_t n_marks = 0;
  for (int32_t t = 0; t < span && n_marks < s->mark_room;) {
    s->marks[n_marks++] = t;
    int32_t x = static_cast<int32_t>(static_cast<int64_t>(t) * 19 * 256 / span);
    int32_t k = std::min(x >> 8, 18);
    int32_t frac = x & 255;
    int32_t period = (contour[k] * (256 - frac) + contour[k + 1] * frac) / 256;
    t += std::max(period, 1);
  }
  // One source period for every target mark. A sonorant syllable's initial
  // takes the initial's share of the target periods; the unit marks no
  // boundary between its initial and its final, so its periods are split in
  // the same share, and each part is repeated or thinned on its own.
  int32_t initial_target = 0;
  int32_t initial_source = 0;
  if (IsSonorant(initial_name) && n_marks >= 2 && source_periods >= 2 && e + overlap > 0) {
    int64_t whole = static_cast<int64_t>(e) + c + overlap;
    int64_t part = static_cast<int64_t>(e) + overlap;
    initial_target = static_cast<int32_t>(std::clamp<int64_t>((n_marks * part + whole / 2) / whole, 1, n_marks - 1));
    initial_source =
        static_cast<int32_t>(std::clamp<int64_t>((source_periods * part + whole / 2) / whole, 1, source_periods - 1));
  }
  PlanPeriods(0, initial_source, initial_target, s->plan);
  PlanPeriods(initial_source, source_periods - initial_source, n_marks - initial_target, s->plan + initial_target);
  RebuiltPeriods rebuilt{s->unit, src_marks, s->plan, n_marks};
  // Each period placed at its target mark and overlap-added with a
  // raised-cosine window: it falls over the period after the mark and the
  // period before rises into it, each half one period long, or the target
  // spacing where that is shorter.
  int16_t* voiced = out + unvoiced_len;
  int32_t voiced_room = room - unvoiced_len;
  std::memset(voiced, 0, std::min(voiced_room, span + 512) * sizeof(int16_t));
  auto add = [&](int32_t at, int32_t value, int32_t weight) {
    int32_t v = voiced[at] + ((value * weight) >> 14);
    voiced[at] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
  };
  for (int32_t k = 0; k < n_marks; ++k) {
    int32_t at = s->marks[k];
    int32_t gap = k + 1 < n_marks ? s->marks[k + 1] - at : (k > 0 ? at - s->marks[k - 1] : rebuilt.Length(k));
    int32_t fall = std::min(gap, rebuilt.Length(k));
    for (int32_t d = 0; d < fall && at + d < span; ++d) add(at + d, rebuilt.Sample(k, d), 16384 - Rise(d, fall));
    if (k == 0) continue;
    int32_t before = rebuilt.Length(k - 1);
    int32_t rise = std::min(at - s->marks[k - 1], before);
    for (int32_t d = 0; d < rise; ++d) add(at - rise + d, rebuilt.Sample(k - 1, before - rise + d), Rise(d, rise));
  }
  int32_t length = unvoiced_len + span;
  Fade(out, std::min(128, length), true);
  Fade(out + length - std::min(128, length), std::min(128, length), false);
  if (control.level) bsr_wav_norm(out, length, 30000, 30000 * 256 / 2048);
  // Declination over the phrase.
  if (s->total > 0) {
    int32_t factor = 256 - 51 * s->elapsed / s->total;
    for (int32_t k = 0; k < length; ++k) out[k] = static_cast<int16_t>(out[k] * factor / 256);
  }
  bool first = i == 0 || s->breaks[i - 1] != 0;
  bool before_break = s->breaks[i] != 0;
  if (first) Fade(out, length / 4, true);
  if (before_break) Fade(out + length - length / 4, length / 4, false);
  // Join with the kept tail: a linear cross-fade over a power of two.
  int32_t total = s->tail_length + length;
  if (s->tail_length > 127 && length > 127) {
    int32_t join = unvoiced_len * pct / 100;
    if (join > 1) {
      int32_t limit = std::min({join, s->tail_length, length});
      int32_t p = 1;
      while (p * 2 <= limit) p *= 2;
      int16_t* end = s->syllable + s->tail_length - p;
      for (int32_t k = 0; k < p; ++k) {
        int32_t v = (end[k] * (p - k) + out[k] * k) / p;
        end[k] = static_cast<int16_t>(v);
      }
      std::memmove(end + p, out + p, (length - p) * sizeof(int16_t));
      total -= p;
    }
  }
  *voiced_at = total - length + unvoiced_len;
  return total;
}

// Writes samples at the unit rate to out at the output rate.
int32_t Emit(ChiSynth* s, const int16_t* samples, int32_t n, int16_t* out, int32_t room) {
  if (s->m->out_rate == s->m->header.rate) {
    int32_t take = std::min(n, room);
    std::memcpy(out, samples, take * sizeof(int16_t));
    return take;
  }
  int32_t written = 0;
  int32_t position = 0;
  while (position < n) {
    int32_t got = bsr_resample_fast(&s->resampler, samples, &position, n, s->resampled);
    if (got < 0) break;
    int32_t take = std::min(got, room - written);
    std::memcpy(out + written, s->resampled, take * sizeof(int16_t));
    written += take;
  }
  return written;
}

}  // namespace

int32_t ChiSynthNext(ChiSynth* s, int16_t* out, const SynthControl& control) {
  if (!s || !out) return -1;
  if (control.mode == kSynthPause) {
    int32_t n = Scaled(s->m->speed, s->m->out_rate, control.pause);
    n = std::min(n, s->chunk);
    std::memset(out, 0, std::max(n, 0) * sizeof(int16_t));
    return std::max(n, 0);
  }
  while (s->position < s->count) {
    int32_t i = s->position++;
    int32_t voiced_at = 0;
    std::memcpy(s->syllable, s->tail, s->tail_length * sizeof(int16_t));
    int32_t total = BuildSyllable(s, i, control, &voiced_at);
    s->elapsed += s->durations[2 * i] + s->durations[2 * i + 1] + 100;
    if (total <= 0) continue;
    int32_t keep = 0;
    if (control.overlap && s->breaks[i] == 0 && s->position < s->count) {
      keep = std::min(s->capacity, (total - voiced_at) * 85 / 256);
      keep = std::max(keep, 0);
    }
    std::memcpy(s->tail, s->syllable + total - keep, keep * sizeof(int16_t));
    s->tail_length = keep;
    return Emit(s, s->syllable, total - keep, out, s->chunk);
  }
  if (s->tail_length > 0) {
    int32_t n = Emit(s, s->tail, s->tail_length, out, s->chunk);
    s->tail_length = 0;
    return n;
  }
  return -1;
}

}  // namespace saytone
