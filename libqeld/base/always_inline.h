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

// QELD_INLINE_UNLESS_SANITIZED: for the larger decoding steps that several
// instantiations of a template take into their inner loops. Forced like the
// above in optimised builds; under a sanitizer, whose checks cost more than
// the calls, forcing them only multiplies the time to compile the file.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QELD_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QELD_SANITIZED_BUILD 1
#endif
#ifdef QELD_SANITIZED_BUILD
#define QELD_INLINE_UNLESS_SANITIZED inline
#else
#define QELD_INLINE_UNLESS_SANITIZED QELD_ALWAYS_INLINE
#endif

#endif  // LIBQELD_BASE_ALWAYS_INLINE_H_
