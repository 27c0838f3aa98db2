// The comparator policy of DynArray: tells whether two elements are equal
// (0) and, where it can, which is smaller (negative when the first is). The
// base answers for pointer elements (by address value) and for unsigned and
// signed 32-bit and 64-bit elements given by address; an array of another
// element type takes a derived comparator with a
//   int32_t Compare(const T& first, const T& second) const
// member (keeping the base's Compare visible with a using-declaration).
//
// Comparators hold no state; any thread may use one.
#ifndef SUPPORT_LIBCOLLECTION_ABSTRACT_DYN_ARRAY_COMPARATOR_H_
#define SUPPORT_LIBCOLLECTION_ABSTRACT_DYN_ARRAY_COMPARATOR_H_

#include <cstdint>

namespace libcollection {

class AbstractDynArrayComparator {
 public:
  AbstractDynArrayComparator() = default;

  // Two pointer values: the sign of first minus second.
  virtual int32_t Compare(const void* first, const void* second) const;
  // -1 when the first is smaller, else the difference (at most INT32_MAX).
  virtual int32_t CompareUint32(const uint32_t* first, const uint32_t* second) const;
  // The difference, held to the 32-bit range.
  virtual int32_t CompareInt32(const int32_t* first, const int32_t* second) const;
  // The difference, held to the 32-bit range.
  virtual int32_t CompareInt64(const int64_t* first, const int64_t* second) const;

  virtual ~AbstractDynArrayComparator();
};

}  // namespace libcollection

#endif  // SUPPORT_LIBCOLLECTION_ABSTRACT_DYN_ARRAY_COMPARATOR_H_
