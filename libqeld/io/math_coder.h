// MathCoder: the standard coder plus geometric values. A point is two 4-byte
// signed integers, x then y; a 3 x 3 matrix is nine 4-byte values in the
// order in which the matrix stores them (its index order 0 to 8).
//
// The geometric forms are templates over the point and matrix types: a point
// is any type with 32-bit integer members x and y, a matrix any type of nine
// 4-byte elements reachable through operator[]. A failing read or write
// writes this coder's error line before the caller's.
#ifndef LIBQELD_IO_MATH_CODER_H_
#define LIBQELD_IO_MATH_CODER_H_

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/standard_coder.h"

namespace libqeld {
namespace io {

namespace detail {

template <class T, class = void>
struct IsIntegerPoint : std::false_type {};
template <class T>
struct IsIntegerPoint<T, std::void_t<decltype(std::declval<T&>().x), decltype(std::declval<T&>().y)>>
    : std::integral_constant<bool, std::is_integral<decltype(std::declval<T&>().x)>::value &&
                                       sizeof(std::declval<T&>().x) == 4 &&
                                       std::is_integral<decltype(std::declval<T&>().y)>::value &&
                                       sizeof(std::declval<T&>().y) == 4> {};

template <class T, class = void>
struct IsMatrix3 : std::false_type {};
template <class T>
struct IsMatrix3<T, std::void_t<decltype(std::declval<T&>()[0])>>
    : std::integral_constant<bool, !IsIntegerPoint<T>::value && !std::is_pointer<T>::value &&
                                       sizeof(std::declval<T&>()[0]) == 4 && sizeof(T) == 36> {};

}  // namespace detail

class MathCoder : public StandardCoder {
 public:
  explicit MathCoder(OStreamInterface* output) : StandardCoder(output) {}
  explicit MathCoder(IStreamInterface* input) : StandardCoder(input) {}
  ~MathCoder() override = default;

  using StandardCoder::Decode;
  using StandardCoder::Encode;

  template <class Point>
  typename std::enable_if<detail::IsIntegerPoint<Point>::value, ErrorType>::type Decode(Point* point) {
    int32_t x = 0;
    int32_t y = 0;
    ErrorType error_ck = StandardCoder::Decode(&x);
    if (error_ck == kErrNone) error_ck = StandardCoder::Decode(&y);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    point->x = x;
    point->y = y;
    return kErrNone;
  }

  template <class Point>
  typename std::enable_if<detail::IsIntegerPoint<Point>::value, ErrorType>::type Encode(const Point& point) {
    ErrorType error_ck = StandardCoder::Encode(static_cast<uint32_t>(point.x));
    if (error_ck == kErrNone) error_ck = StandardCoder::Encode(static_cast<uint32_t>(point.y));
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  template <class Matrix>
  typename std::enable_if<detail::IsMatrix3<Matrix>::value, ErrorType>::type Decode(Matrix* matrix) {
    for (int i = 0; i < 9; ++i) {
      uint32_t word = 0;
      ErrorType error_ck = StandardCoder::Decode(&word);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      std::memcpy(&(*matrix)[i], &word, sizeof(word));
    }
    return kErrNone;
  }

  template <class Matrix>
  typename std::enable_if<detail::IsMatrix3<Matrix>::value, ErrorType>::type Encode(const Matrix& matrix) {
    for (int i = 0; i < 9; ++i) {
      uint32_t word = 0;
      std::memcpy(&word, &matrix[i], sizeof(word));
      ErrorType error_ck = StandardCoder::Encode(word);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    return kErrNone;
  }
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_MATH_CODER_H_
