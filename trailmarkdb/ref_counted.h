// RefCountedBase and CRefPtr: intrusive reference counting for the connection
// and statement classes. The count starts at 0; every CRefPtr that points at an
// object holds one reference, taken with the platform's atomic increment and
// dropped with its atomic decrement. The holder that drops the last reference
// deletes the object through its virtual destructor. References may be taken
// and dropped on any thread; the object itself is not locked.
#ifndef TRAILMARKDB_REF_COUNTED_H_
#define TRAILMARKDB_REF_COUNTED_H_

#include <stdint.h>

#include <utility>

namespace Vasquil {

class RefCountedBase {
 public:
  RefCountedBase() = default;
  virtual ~RefCountedBase() = default;
  RefCountedBase(const RefCountedBase&) = delete;
  RefCountedBase& operator=(const RefCountedBase&) = delete;

  void AddRef();
  void Release();
  int32_t GetRefCount() const;

 private:
  volatile int32_t m_nRefCount = 0;
};

template <typename T>
class CRefPtr {
 public:
  CRefPtr() = default;
  CRefPtr(T* object) : m_object(object) {  // NOLINT(runtime/explicit)
    if (m_object != nullptr) m_object->AddRef();
  }
  CRefPtr(const CRefPtr& other) : CRefPtr(other.m_object) {}
  CRefPtr(CRefPtr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
  ~CRefPtr() { reset(); }

  CRefPtr& operator=(CRefPtr other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }

  void reset() {
    T* object = m_object;
    m_object = nullptr;
    if (object != nullptr) object->Release();
  }

  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  T* m_object = nullptr;
};

}  // namespace Vasquil

#endif  // TRAILMARKDB_REF_COUNTED_H_
