// Type<T>: a plain value of T that is allocated, in arrays, through the
// engine's allocation base, so that arrays of it count against the general
// heap of the memory budget (the 16-bit index arrays of the renderer use it).
// Same size and layout as T; converts to and from T implicitly.
#ifndef LIBQELD_BASE_TYPE_H_
#define LIBQELD_BASE_TYPE_H_

#include "support/libcommon/base/base.h"

namespace libqeld {
namespace base {

template <class T>
struct Type : public libcommon::base::Base<> {
  T value;

  Type() = default;
  Type(T v) : value(v) {}  // NOLINT: implicit on purpose
  operator T() const { return value; }
};

}  // namespace base
}  // namespace libqeld

#endif  // LIBQELD_BASE_TYPE_H_
