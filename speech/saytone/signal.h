// Integer signal and arithmetic routines of the text-to-speech engine: the
// G.721 ADPCM codec of the voice units, fades, the level normaliser, the
// linear sample-rate converter, reciprocal division, the table exponential,
// and the line-spectral-pair routines (LSP to predictor coefficients, margins,
// cosine). 16-bit samples, 32-bit intermediates (64-bit where a product would
// overflow). Each state belongs to one caller; no locks.
#ifndef SPEECH_SAYTONE_SIGNAL_H_
#define SPEECH_SAYTONE_SIGNAL_H_

#include <cstdint>

namespace saytone {

// ITU-T G.721 state.
struct g72x_state {
  int32_t yl;
  int16_t yu;
  int16_t dms;
  int16_t dml;
  int16_t ap;
  int16_t a[2];
  int16_t b[6];
  int16_t pk[2];
  int16_t dq[6];
  int16_t sr[2];
  int8_t td;
};
void g72x_init_state(g72x_state* state);
// One 16-bit sample from a 4-bit code (the reconstructed signal shifted left
// by 2).
int32_t g721_decoder(int32_t code, g72x_state* state);
// One 4-bit code from a 16-bit sample.
int32_t g721_encoder(int32_t sample, g72x_state* state);

void bsr_ffade_in(int16_t* samples, int32_t n);
void bsr_ffade_out(int16_t* samples, int32_t n);
void bsr_wav_norm(int16_t* samples, int32_t n, int32_t target, int32_t floor);

// Linear-interpolating resampler. Up to 128 input samples go in per call
// (after the samples kept from the last call); every output that the held
// input can finish is written.
constexpr int32_t kResampleBlock = 128;
constexpr int32_t kResampleHistory = 10;
struct ResampleState {
  int32_t step;      // input advance per output sample, Q15
  int32_t position;  // fractional read position into held, Q15
  int32_t limit;     // most outputs per block
  int32_t count;     // samples held
  int16_t held[kResampleHistory + kResampleBlock];
};
void bsr_resample_reset(ResampleState* state, int32_t rate_in, int32_t rate_out);
// Takes input[*position .. count) (at most 128 samples), advances *position,
// writes outputs; returns their number, -1 when more than the limit would be
// written (nothing is written then).
int32_t bsr_resample_fast(ResampleState* state, const int16_t* input, int32_t* position, int32_t count,
                          int16_t* output);

struct AgcState {
  int32_t peaks[12];
  int32_t attack;
  int32_t release;
  int32_t level;
  int32_t limit;
  int32_t target;
  int32_t minimum;
};
void bsr_agc_reset(AgcState* state, int32_t limit, int32_t target);
void bsr_agc(AgcState* state, int16_t* samples);

int32_t bsr_div(int32_t dividend, int32_t divisor);
uint32_t bsr_udiv(uint32_t dividend, uint32_t divisor);
int32_t bsr_mod(int32_t dividend, int32_t divisor);
uint32_t bsr_umod(uint32_t dividend, uint32_t divisor);
int32_t bsr_exp(int32_t x);
int32_t bsr_sqrt(uint32_t x);
int32_t bsr_pow_ii(int32_t base, int32_t exponent);

// Cosine of x in Q10 radians (0..3216 = pi, folded otherwise), Q14.
int32_t bsr_cos(int32_t x);
// LSPs (Q10 radians, ascending) to predictor coefficients a1..a_order in Q12;
// scratch holds at least 4 * (order + 2) 64-bit values.
void bsr_lsp_to_lpc(const int32_t* lsp, int32_t* lpc, int32_t order, int64_t* scratch);
void bsr_lsp_enforce_margin(int32_t* lsp, int32_t order, int32_t margin);
void bsr_lpc_bwex(const int32_t* coefficients, int32_t order, int32_t factor, int32_t* output);

// Filters in place over 16-bit samples with a shared history: the last
// order + 1 values, kept twice over in a ring so that they always lie side
// by side (the newest first). Orders 0..kFfltMaxOrder; the shift of the
// sums is 0..31. The filters return -1, leaving the samples and the history
// as they were, for a null argument, an order out of range or a bad shift.
constexpr int32_t kFfltMaxOrder = 63;
struct FfltState {
  int32_t position;  // where the newest value is; order + 1 after a reset
  int32_t order;
  int16_t history[2 * (kFfltMaxOrder + 1)];
};
void bsr_fflt_reset(FfltState* state, int32_t order);
// y = (sum over k = 0..order of c[k] x[t - k]) >> shift, truncated to 16
// bits; 0.
int32_t bsr_do_zfflt(const int16_t* coefficients, int32_t shift, FfltState* state, int32_t order, int16_t* samples,
                     int32_t count);
// y = x - ((sum over k = 1..order of c[k - 1] y[t - k]) >> shift), clipped to
// 16 bits; the sum of |y| over the block (saturating at INT32_MAX).
int32_t bsr_do_pfflt(const int16_t* coefficients, int32_t shift, FfltState* state, int32_t order, int16_t* samples,
                     int32_t count);
// Linear-phase FIR with symmetric taps: c[k] (x[t - k] + x[t - order + k])
// for k below (order + 1) / 2, plus c[order / 2] x[t - order / 2] for an
// even order, shifted and truncated as bsr_do_zfflt; 0.
int32_t bsr_do_bp_zfflt(const int16_t* coefficients, int32_t shift, FfltState* state, int32_t order,
                        int16_t* samples, int32_t count);

// Line spectral frequencies on 0..1024: sorted ascending by at most 10
// exchange passes, then, in at most 10 passes, every neighbouring pair closer
// than `margin` is pushed apart (the lower one down by half the shortfall,
// the upper one up by the rest) as far as its other neighbour, 0 below the
// first and 1024 above the last allow. Returns the pairs still closer than
// the margin (0 when all are apart), -1 for no frequencies.
int32_t bsr_lpc_clmp(int32_t* frequencies, int32_t margin, int32_t order);

// Quicksort of `count` elements of `size` bytes by `compare` (negative, 0,
// positive as for qsort): median-of-three pivots, a median of three such
// medians for arrays above 40 elements, insertion sort for 6 or fewer. Not
// stable. -1 for a null array with elements, a size below 1 or no compare.
typedef int (*BsrCompare)(const void* a, const void* b);
int32_t bsr_qsort(void* base, int32_t count, int32_t size, BsrCompare compare);
// The same partitioning, stopped once the first n elements are the n
// smallest (in no particular order). Returns min(n, count) (0 for n below
// 1), -1 as bsr_qsort.
int32_t bsr_find_nbest(void* base, int32_t count, int32_t size, int32_t n, BsrCompare compare);

void bsr_deemph(int32_t* state, int32_t coefficient, int16_t* samples, int32_t count);
void bsr_off_comp(int32_t* previous_input, int32_t* previous_output, int16_t* samples, int32_t count);
int32_t bsr_random_reset(int32_t seed);
void bsr_random_array_unsigned(int32_t* seed, int16_t* samples, int32_t count);
void bsr_random_array(int32_t* seed, int16_t* samples, int32_t count);

}  // namespace saytone

#endif  // SPEECH_SAYTONE_SIGNAL_H_
