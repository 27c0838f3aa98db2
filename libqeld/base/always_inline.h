// QELD_ALWAYS_INLINE: for the few small functions of the decoders' inner
// loops whose state (a bit window) must stay in registers; the optimiser's
// own size limits would otherwise call them and keep that state in memory.
#ifndef LIBQELD_BASE_ALWAYS_INLINE_H_
#define LIBQELD_BASE_ALWAYS_INLINE_H_

#if defined(__GNUC__) || defined(__clang__)
#define QELD_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define QELD_ALWAYS_INLINE inline
#endif

#endif  // LIBQELD_BASE_ALWAYS_INLINE_H_
