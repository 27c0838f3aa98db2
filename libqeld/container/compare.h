// Comparison policies of the engine containers. Each policy is a stateless
// class with two static operations:
//
//   IsLess(a, b)   the ordering the container keeps;
//   IsEqual(a, b)  neither is less than the other.
//
//   Less     the element type's operator<.
//   Pointer  addresses, compared as uintptr_t so the order is the same on
//            32-bit and 64-bit builds.
//   String   NUL-terminated texts in byte order (bytes compared unsigned).
//
// DefaultElement<Compare, T>::Make() gives the value a container keeps in
// nodes that hold no element (a list's zero node): T() in general, an empty
// text for string policies, so that a stray read of it is never a null text.
#ifndef LIBQELD_CONTAINER_COMPARE_H_
#define LIBQELD_CONTAINER_COMPARE_H_

#include <cstdint>
#include <cstring>

namespace libqeld {
namespace container {
namespace compare {

struct Less {
  template <class T>
  static bool IsLess(const T& a, const T& b) {
    return a < b;
  }
  template <class T>
  static bool IsEqual(const T& a, const T& b) {
    return !(a < b) && !(b < a);
  }
};

struct Pointer {
  template <class T>
  static bool IsLess(const T* a, const T* b) {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
  }
  template <class T>
  static bool IsEqual(const T* a, const T* b) {
    return reinterpret_cast<uintptr_t>(a) == reinterpret_cast<uintptr_t>(b);
  }
};

struct String {
  static bool IsLess(const char* a, const char* b) { return std::strcmp(a, b) < 0; }
  static bool IsEqual(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
};

}  // namespace compare

template <class Compare, class T>
struct DefaultElement {
  static T Make() { return T(); }
};

template <class T>
struct DefaultElement<compare::String, T> {
  static T Make() { return T(""); }
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_COMPARE_H_
