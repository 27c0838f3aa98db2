// Decimal number parsers for texts the engine reads itself (protocol
// arguments, product header properties, attribute values). They read from the
// start of the text, never fail and never use the platform's conversions: each
// returns how many characters it consumed, sign included, so the caller can go
// on after the number or check that the whole text was one. A text that does
// not start with a number consumes nothing (or only its sign) and gives 0.
// Integer values wrap on overflow (two's complement, 64 bits, then the low 32
// bits for the 32-bit forms). Free functions without state; any thread.
//
// Two families: the first reads a NUL-terminated text and takes only '-' as a
// sign; the second reads at most `length` characters and its signed integer
// forms also take '+'. No form of ParseFloat takes '+'. A null text consumes
// nothing and gives 0.
#ifndef LIBQELD_BASE_NUMBER_PARSER_H_
#define LIBQELD_BASE_NUMBER_PARSER_H_

#include <cstddef>
#include <cstdint>

namespace libqeld {
namespace base {

// Fraction digits that count toward a ParseFloat value; further ones are
// consumed and ignored (10^9 is the largest power of ten in 32 bits).
constexpr int kMaxFractionDigits = 9;

size_t ParseInt32(const char* text, int32_t* value);
size_t ParseInt64(const char* text, int64_t* value);
size_t ParseUint32(const char* text, uint32_t* value);
size_t ParseUint64(const char* text, uint64_t* value);
// Optional '-', then digits with at most one '.' (".5" and "5." are numbers);
// the value is computed in single precision, and "-0" gives -0.0.
size_t ParseFloat(const char* text, float* value);

size_t ParseInt32(const char* text, size_t length, int32_t* value);
size_t ParseInt64(const char* text, size_t length, int64_t* value);
size_t ParseUint32(const char* text, size_t length, uint32_t* value);
size_t ParseUint64(const char* text, size_t length, uint64_t* value);
size_t ParseFloat(const char* text, size_t length, float* value);

}  // namespace base
}  // namespace libqeld

#endif  // LIBQELD_BASE_NUMBER_PARSER_H_
