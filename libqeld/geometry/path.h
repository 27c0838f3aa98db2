// Path<T>: a polyline of (x, y, z) points with a fixed capacity, the base of
// the decoded road edges and line features. The owner sizes it once with
// Construct and refills it with SetPointCount(0) and AddPoint, so decoding
// into a reused path allocates nothing.
//
// The points come from the memory manager; the path itself is allocated
// through the engine's allocation base. One thread at a time.
#ifndef LIBQELD_GEOMETRY_PATH_H_
#define LIBQELD_GEOMETRY_PATH_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/base/non_copyable.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/memory/memory_manager.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace geometry {

template <class T>
struct Point3D {
  T x;
  T y;
  T z;
  bool operator==(const Point3D& other) const { return x == other.x && y == other.y && z == other.z; }
  bool operator!=(const Point3D& other) const { return !(*this == other); }
};

template <class T>
struct Box3D {
  Point3D<T> min;
  Point3D<T> max;
};

// What the geometric operations of a shape offer.
template <class T>
class GeometryInterface3D {
 public:
  virtual ~GeometryInterface3D() = default;
  virtual void Translate(const Point3D<T>& offset) = 0;
  virtual void Scale(const Point3D<T>& factors) = 0;
  // All six values 0 for an empty shape.
  virtual void GetBoundingBox(Box3D<T>* out) const = 0;
};

template <class T>
class PathInterface {
 public:
  virtual ~PathInterface() = default;
  // The address of point `index` (unchecked: callers stay below the count).
  virtual const Point3D<T>& GetPoint(uint32_t index) const = 0;
  virtual uint32_t GetPointCount() const = 0;
  virtual void Translate(const Point3D<T>& offset) = 0;
  virtual void Scale(const Point3D<T>& factors) = 0;
  virtual void GetBoundingBox(Box3D<T>* out) const = 0;
};

template <class T>
class Path : public libcommon::base::Base<>,
             private base::NonCopyable,
             public PathInterface<T>,
             public GeometryInterface3D<T> {
 public:
  Path() : count_(0), capacity_(0), points_(nullptr) {}
  ~Path() override { ReleasePoints(); }

  // Room for `capacity` points. kErrAlreadyConstructed when storage exists,
  // kErrNoMemory (error line) when it cannot be had.
  ErrorType Construct(uint32_t capacity) {
    if (points_ != nullptr) return kErrAlreadyConstructed;
    if (capacity == 0) {
      count_ = 0;
      return kErrNone;
    }
    const uint64_t bytes = uint64_t{capacity} * sizeof(Point3D<T>);
    void* block = bytes > 0x7FFFFFFFull ? nullptr
                                        : memory::MemoryManager::GetInstance()->Alloc(static_cast<size_t>(bytes));
    if (block == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    points_ = static_cast<Point3D<T>*>(block);
    capacity_ = capacity;
    count_ = 0;
    return kErrNone;
  }

  // Frees the points; count and capacity become 0.
  void ReleasePoints() {
    if (points_ != nullptr) memory::MemoryManager::GetInstance()->Free(points_);
    points_ = nullptr;
    count_ = 0;
    capacity_ = 0;
  }

  // Appends one point. A full path reports "AddPoint out-of-bounds!" and
  // answers kErrArrayIndexOutOfBounds without writing.
  ErrorType AddPoint(const Point3D<T>& point) {
    if (count_ >= capacity_) {
      QELD_ASSERT(false, "AddPoint out-of-bounds!");
      return kErrArrayIndexOutOfBounds;
    }
    points_[count_++] = point;
    return kErrNone;
  }

  // Drops points beyond `count` (a count above the held points is ignored).
  void SetPointCount(uint32_t count) {
    if (count <= count_) count_ = count;
  }
  uint32_t GetCapacity() const { return capacity_; }

  const Point3D<T>& GetPoint(uint32_t index) const override { return points_[index]; }
  uint32_t GetPointCount() const override { return count_; }

  void Translate(const Point3D<T>& offset) override {
    for (uint32_t i = 0; i < count_; ++i) {
      points_[i].x += offset.x;
      points_[i].y += offset.y;
      points_[i].z += offset.z;
    }
  }
  void Scale(const Point3D<T>& factors) override {
    for (uint32_t i = 0; i < count_; ++i) {
      points_[i].x *= factors.x;
      points_[i].y *= factors.y;
      points_[i].z *= factors.z;
    }
  }
  void GetBoundingBox(Box3D<T>* out) const override {
    *out = Box3D<T>{{0, 0, 0}, {0, 0, 0}};
    if (count_ == 0) return;
    out->min = out->max = points_[0];
    for (uint32_t i = 1; i < count_; ++i) {
      const Point3D<T>& p = points_[i];
      if (p.x < out->min.x) out->min.x = p.x;
      if (p.y < out->min.y) out->min.y = p.y;
      if (p.z < out->min.z) out->min.z = p.z;
      if (p.x > out->max.x) out->max.x = p.x;
      if (p.y > out->max.y) out->max.y = p.y;
      if (p.z > out->max.z) out->max.z = p.z;
    }
  }

 protected:
  Point3D<T>* MutablePoints() { return points_; }

 private:
  uint32_t count_;
  uint32_t capacity_;
  Point3D<T>* points_;
};

}  // namespace geometry
}  // namespace libqeld

#endif  // LIBQELD_GEOMETRY_PATH_H_
