#include "support/libcollection/abstract_dyn_array_comparator.h"

#include <cstdint>

namespace libcollection {
namespace {

// A difference that does not fit 32 bits keeps its sign rather than wrapping
// into the opposite one (or into 0, which would report unequal values equal).
int32_t Clamp(int64_t difference) {
  if (difference > INT32_MAX) return INT32_MAX;
  if (difference < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(difference);
}

}  // namespace

int32_t AbstractDynArrayComparator::Compare(const void* first, const void* second) const {
  const uintptr_t a = reinterpret_cast<uintptr_t>(first);
  const uintptr_t b = reinterpret_cast<uintptr_t>(second);
  return a < b ? -1 : (a > b ? 1 : 0);
}

int32_t AbstractDynArrayComparator::CompareUint32(const uint32_t* first,
                                                  const uint32_t* second) const {
  if (*first < *second) return -1;
  return Clamp(int64_t{*first} - int64_t{*second});
}

int32_t AbstractDynArrayComparator::CompareInt32(const int32_t* first,
                                                 const int32_t* second) const {
  return Clamp(int64_t{*first} - int64_t{*second});
}

int32_t AbstractDynArrayComparator::CompareInt64(const int64_t* first,
                                                 const int64_t* second) const {
  // The full difference can exceed 64 bits; the order is all that matters
  // beyond the 32-bit range.
  if (*first < *second) {
    const uint64_t gap = static_cast<uint64_t>(*second) - static_cast<uint64_t>(*first);
    return gap > uint64_t{1} << 31 ? INT32_MIN : Clamp(-static_cast<int64_t>(gap));
  }
  const uint64_t gap = static_cast<uint64_t>(*first) - static_cast<uint64_t>(*second);
  return gap > INT32_MAX ? INT32_MAX : static_cast<int32_t>(gap);
}

AbstractDynArrayComparator::~AbstractDynArrayComparator() = default;

}  // namespace libcollection
