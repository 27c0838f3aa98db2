// Drawable geometry in main memory, from the storage up:
//
// - CustomDataArray<V>: a reference-counted array of vertices of one format
//   (storage from the graphics share) or of 16-bit indices (general heap).
//   Its element count is the fill level the buffers set; it starts with one
//   reference, held by its creator.
// - VertexBuffer<V, Resizable> / IndexBuffer<Resizable>: a typed window
//   (first, count, capacity) onto such an array, either an array of its own
//   or a range of a shared scratch array. The resizable variant grows its
//   array when an addition does not fit; the fixed one never grows and treats
//   an overflow as a programming error. A buffer also carries the cell with
//   the GL buffer name once the rendering engine has uploaded it (the engine
//   allocates, fills and frees the cell; the buffer never touches it).
// - GeometryInstance<float>: one vertex buffer, an optional index buffer, a
//   drawing mode, a colour and the format description the engine needs.
//
// Threads: no locks. One thread fills an instance (a layer task thread or the
// GL thread) and hands it to the GL thread, which uploads, draws and unloads
// it; references (atomic counts) may be taken and dropped on any thread.
#ifndef LIBQELD_GRAPHICS_SCENE_GEOMETRY_INSTANCE_H_
#define LIBQELD_GRAPHICS_SCENE_GEOMETRY_INSTANCE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/base/rc_base.h"
#include "libqeld/base/type.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/color.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/math/aabb3d.h"
#include "support/libcollection/dyn_array.h"

namespace libqeld {
namespace graphics {
namespace scene {

// The 16-bit index element.
using IndexElement = base::Type<unsigned short>;

// The common base under which buffers and instances pass arrays around
// without knowing their element type. A new array holds one reference.
class AbstractDataArray : public base::RcBase<true> {
 public:
  AbstractDataArray() { AddRef(); }
  ~AbstractDataArray() override = default;
};

// The dynamic array with index-guarded element access. The count is the fill
// level: SetAt and SetCount set it, nothing appends.
template <class V>
class ExtendedDynArray : private libcollection::DynArray<V> {
  using Array = libcollection::DynArray<V>;

 public:
  static constexpr uint32_t kInitialCapacity = 10;
  static constexpr uint32_t kGrowthStep = 10;

  ExtendedDynArray() : Array(kInitialCapacity, kGrowthStep) {}
  virtual ~ExtendedDynArray() = default;

  V& GetAt(const uint32_t& index) {
    QELD_ASSERT_FATAL(index < Array::Capacity(), "Out-of-bounds array index");
    return Array::Data()[index];
  }
  const V& GetAt(const uint32_t& index) const {
    QELD_ASSERT_FATAL(index < Array::Capacity(), "Out-of-bounds array index");
    return Array::Data()[index];
  }
  // Stores the element and makes index + 1 the count, also when that lowers it.
  void SetAt(const uint32_t& index, const V& element) {
    QELD_ASSERT_FATAL(index < Array::Capacity(), "Out-of-bounds array index");
    Array::Data()[index] = element;
    Array::SetCountUnchecked(index + 1);
  }
  void SetCount(const uint32_t& count) {
    QELD_ASSERT_FATAL(count < Array::Capacity(), "Out-of-bounds array index");
    Array::SetCountUnchecked(count);
  }

  using Array::Capacity;
  using Array::Count;
  using Array::Data;
  using Array::GrowthStep;
  using Array::Reserve;
};

template <class V>
class CustomDataArray : public AbstractDataArray, public ExtendedDynArray<V> {
 public:
  CustomDataArray() = default;
  ~CustomDataArray() override = default;
};

using IndexDataArray = CustomDataArray<IndexElement>;

namespace detail {

// The window of a buffer onto its array, shared by the vertex and index
// buffers. Growth failures are answered as false; the buffer reports them.
template <class E, bool Resizable>
class BufferWindow {
 public:
  using ArrayType = CustomDataArray<E>;

  ~BufferWindow() { Drop(); }

  // An array of its own; false when it cannot be made (array stays null).
  bool MakeOwn() {
    Drop();
    array_ = new ArrayType();
    first_ = 0;
    count_ = 0;
    return array_ != nullptr;
  }
  void Adopt(ArrayType* array, uint32_t first, uint32_t capacity) {
    array->AddRef();
    Drop();
    array_ = array;
    first_ = first;
    count_ = 0;
    capacity_ = capacity;
  }
  // Grows the array to exactly `size` elements when it holds fewer.
  bool GrowTo(uint64_t size) {
    if (size > UINT32_MAX) return false;
    if (array_->Capacity() >= size) return true;
    return array_->Reserve(static_cast<uint32_t>(size));
  }
  // Reserve and ReserveAdditional of the two variants; false on failure.
  bool Reserve(uint32_t n) {
    if constexpr (Resizable) {
      return GrowTo(static_cast<uint64_t>(first_) + n);
    } else {
      const bool fits = array_->Capacity() >= n;
      QELD_ASSERT_FATAL(fits, "Array cannot be resized");
      return fits;
    }
  }
  bool ReserveAdditional(uint32_t n) {
    if constexpr (Resizable) {
      return GrowTo(static_cast<uint64_t>(array_->Count()) + first_ + n);
    } else {
      return Reserve(n);
    }
  }
  // Makes room for one more element: false when a resizable array cannot
  // grow; a full fixed buffer is fatal (`overflow` is its assertion text).
  bool RoomForOne(const char* overflow) {
    if constexpr (Resizable) {
      (void)overflow;
      const uint64_t end = static_cast<uint64_t>(first_) + count_;
      if (end >= array_->Capacity()) return GrowTo(end + 1);
      return true;
    } else {
      QELD_ASSERT_FATAL(count_ < capacity_, "%s", overflow);
      return true;
    }
  }
  void Append(const E& element) {
    array_->SetAt(first_ + count_, element);
    ++count_;
  }
  void Rewind() { array_->SetCount(first_); }
  const E* Data() const { return &array_->GetAt(first_); }
  E* MutableData() { return &array_->GetAt(first_); }
  const E& At(uint32_t offset) const { return array_->GetAt(first_ + offset); }
  // Drops the main-memory copy; count, capacity and GPU handle stay.
  void ReleaseData() {
    if (array_ == nullptr) return;
    first_ = 0;
    Drop();
  }
  void Drop() {
    if (array_ != nullptr) array_->Release();
    array_ = nullptr;
  }

  ArrayType* array_ = nullptr;
  uint32_t first_ = 0;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace detail

// A vertex buffer of some format. A new buffer holds one reference.
class AbstractVertexBuffer : public base::RcBase<true> {
 public:
  AbstractVertexBuffer() { AddRef(); }
  ~AbstractVertexBuffer() override = default;

  virtual ErrorType Construct(const uint32_t& capacity) = 0;
  virtual ErrorType Construct(AbstractDataArray* array, const uint32_t& first, const uint32_t& capacity) = 0;
  virtual ErrorType AddVertex(const Vertex& vertex) = 0;
  virtual ErrorType Reserve(const uint32_t& n) = 0;
  virtual ErrorType ReserveAdditional(const uint32_t& n) = 0;
  virtual uint32_t GetCount() const = 0;
  virtual void Rewind() = 0;
  virtual math::Aabb3D<float> GetBoundingBox() const = 0;
  virtual const void* GetData() const = 0;
  // The main-memory copy, for producers that rewrite it before the upload.
  virtual void* GetMutableData() = 0;
  virtual uint32_t GetFirst() const = 0;
  virtual math::Vector3D<float> GetLastPosition() const = 0;
  virtual int32_t GetStride() const = 0;
  virtual int32_t GetPositionOffset() const = 0;
  virtual int32_t GetColorOffset() const = 0;
  virtual int32_t GetTextureCoordinatesOffset() const = 0;
  virtual int32_t GetNormalOffset() const = 0;
  virtual int32_t GetPositionSize() const = 0;
  virtual int32_t GetColorSize() const = 0;
  virtual int32_t GetTextureCoordinatesSize() const = 0;
  virtual int32_t GetNormalSize() const = 0;
  virtual void ReleaseData() = 0;

  // The cell holding the GL buffer name, or null before the upload.
  uint32_t* GetGpuHandle() const { return gpu_handle_; }
  void SetGpuHandle(uint32_t* cell) { gpu_handle_ = cell; }

 private:
  uint32_t* gpu_handle_ = nullptr;
};

// A 16-bit index buffer. A new buffer holds one reference.
class AbstractIndexBuffer : public base::RcBase<true> {
 public:
  AbstractIndexBuffer() { AddRef(); }
  ~AbstractIndexBuffer() override = default;

  virtual ErrorType Construct(const uint32_t& capacity) = 0;
  virtual ErrorType Construct(AbstractDataArray* array, const uint32_t& first, const uint32_t& capacity) = 0;
  virtual ErrorType AddIndex(const uint16_t& index) = 0;
  virtual uint32_t GetCount() const = 0;
  virtual ErrorType Reserve(const uint32_t& n) = 0;
  virtual ErrorType ReserveAdditional(const uint32_t& n) = 0;
  virtual const void* GetData() const = 0;
  virtual uint32_t GetFirst() const = 0;
  virtual uint32_t GetIndexSize() const = 0;
  virtual void Rewind() = 0;
  virtual void ReleaseData() = 0;

  uint32_t* GetGpuHandle() const { return gpu_handle_; }
  void SetGpuHandle(uint32_t* cell) { gpu_handle_ = cell; }

 private:
  uint32_t* gpu_handle_ = nullptr;
};

// What the vertex and index buffers share: the window onto an array of
// their own or of someone else, and the operations on it.
template <class Interface, class E, bool Resizable>
class WindowBuffer : public Interface {
 public:
  ErrorType Construct(const uint32_t& capacity) override {
    if (!window_.MakeOwn()) {
      QELD_ERROR_LINE(kErrNoMemory);
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    window_.capacity_ = capacity;
    return window_.GrowTo(capacity) ? kErrNone : kErrNoMemory;
  }
  ErrorType Construct(AbstractDataArray* array, const uint32_t& first, const uint32_t& capacity) override {
    if (array == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    window_.Adopt(static_cast<CustomDataArray<E>*>(array), first, capacity);
    return Reserve(first + capacity);
  }
  ErrorType Reserve(const uint32_t& n) override { return window_.Reserve(n) ? kErrNone : kErrNoMemory; }
  ErrorType ReserveAdditional(const uint32_t& n) override {
    return window_.ReserveAdditional(n) ? kErrNone : kErrNoMemory;
  }
  uint32_t GetCount() const override { return window_.count_; }
  void Rewind() override { window_.Rewind(); }
  const void* GetData() const override { return window_.Data(); }
  uint32_t GetFirst() const override { return window_.first_; }
  void ReleaseData() override { window_.ReleaseData(); }

  // The array the buffer writes to (null after ReleaseData); for tests and
  // producers that share it.
  CustomDataArray<E>* GetArray() const { return window_.array_; }

 protected:
  detail::BufferWindow<E, Resizable> window_;
};

template <class V, bool Resizable>
class VertexBuffer : public WindowBuffer<AbstractVertexBuffer, V, Resizable> {
  using WindowBuffer<AbstractVertexBuffer, V, Resizable>::window_;

 public:
  ErrorType AddVertex(const Vertex& vertex) override {
    if (!window_.RoomForOne("Vertex capacity exceeded")) {
      ErrorType error_ck = kErrNoMemory;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    V element;
    element.Set(vertex);
    window_.Append(element);
    return kErrNone;
  }
  void* GetMutableData() override { return window_.MutableData(); }
  // Empty once the main-memory copy is gone (after the upload).
  math::Aabb3D<float> GetBoundingBox() const override {
    math::Aabb3D<float> box;
    if (window_.count_ == 0 || window_.array_ == nullptr) return box;
    box = math::Aabb3D<float>(window_.At(0).Position());
    for (uint32_t i = 1; i < window_.count_; ++i) box.AddPoint(window_.At(i).Position());
    return box;
  }
  math::Vector3D<float> GetLastPosition() const override {
    QELD_ASSERT_FATAL(window_.count_ >= 1, "Out-of-bounds array index");
    return window_.At(window_.count_ - 1).Position();
  }
  int32_t GetStride() const override { return V::kFormat.stride; }
  int32_t GetPositionOffset() const override { return 0; }
  int32_t GetColorOffset() const override { return V::kFormat.color_offset; }
  int32_t GetTextureCoordinatesOffset() const override { return V::kFormat.texture_coordinates_offset; }
  int32_t GetNormalOffset() const override { return V::kFormat.normal_offset; }
  int32_t GetPositionSize() const override { return V::kFormat.position_size; }
  int32_t GetColorSize() const override { return V::kFormat.color_size; }
  int32_t GetTextureCoordinatesSize() const override { return V::kFormat.texture_coordinates_size; }
  int32_t GetNormalSize() const override { return V::kFormat.normal_size; }
};

template <bool Resizable>
class IndexBuffer : public WindowBuffer<AbstractIndexBuffer, IndexElement, Resizable> {
  using WindowBuffer<AbstractIndexBuffer, IndexElement, Resizable>::window_;

 public:
  ErrorType AddIndex(const uint16_t& index) override {
    if (!window_.RoomForOne("Maximum capacity exceeded")) {
      ErrorType error_ck = kErrNoMemory;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    window_.Append(IndexElement(index));
    return kErrNone;
  }
  uint32_t GetIndexSize() const override { return 2; }
};

// Drawing modes; readers compare the low byte.
enum GeometryType : uint32_t {
  kGeometryTypeIndexedTriangles = 0,
  kGeometryTypeIndexedReserved = 1,
  kGeometryTypeTriangles = 2,
  kGeometryTypeTriangleStrip = 3,
  kGeometryTypeTriangleFan = 4,
  kGeometryTypeReserved = 5,
};

// Logs the non-fatal assertion of a geometry type above 5; true when known.
bool CheckGeometryType(uint32_t type);

// A run of a geometry's triangles (of a list, plain or indexed, or of a
// strip) with the box of the positions those triangles reach, counted in
// the draw's elements from its first. The engine makes them when it uploads
// a large geometry and draws only the runs the camera may see: a content
// cell's geometry can reach far beyond the view.
struct DrawBlock {
  math::Aabb3D<float> box;
  uint32_t first = 0;
  uint32_t count = 0;
  bool always = false;  // a position that is not a finite number: never skipped
  bool empty = false;   // only triangles with two equal corners: nothing to draw
};
// Runs per group (GeometryInstance::SetDrawBlocks).
constexpr uint32_t kDrawBlockGroup = 16;

template <class T>
class GeometryInstance;

// The unit of drawable geometry. Constructed exactly once (a second
// Construct answers kErrAlreadyConstructed); starts with one reference.
template <>
class GeometryInstance<float> : public base::RcBase<true> {
 public:
  static constexpr uint32_t kDefaultCapacity = 100;

  GeometryInstance() { AddRef(); }
  ~GeometryInstance() override;

  virtual ErrorType Construct(const uint32_t& geometry_type, const uint32_t& vertex_type);
  virtual ErrorType Construct(const uint32_t& geometry_type, const uint32_t& vertex_type,
                              const uint32_t& vertex_capacity);
  virtual ErrorType Construct(const uint32_t& geometry_type, const uint32_t& vertex_type,
                              const uint32_t& vertex_capacity, const uint32_t& index_capacity);
  virtual ErrorType Construct(const uint32_t& geometry_type, const uint32_t& vertex_type,
                              AbstractVertexBuffer* vertex_buffer, const uint32_t& vertex_capacity);
  virtual ErrorType Construct(const uint32_t& geometry_type, const uint32_t& vertex_type,
                              AbstractDataArray* vertex_array, const uint32_t& vertex_first,
                              const uint32_t& vertex_capacity);
  virtual ErrorType Construct(const uint32_t& geometry_type, const uint32_t& vertex_type,
                              AbstractVertexBuffer* vertex_buffer, const uint32_t& vertex_capacity,
                              AbstractIndexBuffer* index_buffer, const uint32_t& index_capacity);
  virtual ErrorType Construct(const uint32_t& geometry_type, const uint32_t& vertex_type,
                              AbstractDataArray* vertex_array, const uint32_t& vertex_first,
                              const uint32_t& vertex_capacity, AbstractDataArray* index_array,
                              const uint32_t& index_first, const uint32_t& index_capacity);

  ErrorType Prepare(const uint32_t& vertex_capacity, const uint32_t& index_capacity);
  // A resizable buffer of the format with room for `capacity` vertices.
  static ErrorType AllocateVertexBufferFromType(const uint32_t& vertex_type, AbstractVertexBuffer** buffer,
                                                const uint32_t& capacity);
  // A fixed buffer over the window first .. first + capacity - 1 of `array`.
  static ErrorType AllocateVertexBufferFromType(const uint32_t& vertex_type, AbstractVertexBuffer** buffer,
                                                AbstractDataArray* array, const uint32_t& first,
                                                const uint32_t& capacity);

  void ReleaseData();
  void ReleaseBuffers();

  AbstractVertexBuffer* GetVertexBuffer() const { return vertex_buffer_; }
  AbstractIndexBuffer* GetIndexBuffer() const { return index_buffer_; }
  const Color& GetColor() const { return color_; }
  void SetColor(const Color& color) { color_ = color; }
  uint32_t GetGeometryType() const { return geometry_type_; }
  uint32_t GetVertexType() const { return vertex_type_; }
  uint8_t GetAttributes() const { return attributes_; }
  void SetAttributes(uint8_t mask) { attributes_ = mask; }
  bool HasPosition() const { return (attributes_ & kVertexAttributePosition) != 0; }
  bool HasNormal() const { return (attributes_ & kVertexAttributeNormal) != 0; }
  bool HasColor() const { return (attributes_ & kVertexAttributeColor) != 0; }
  bool HasTextureCoordinates() const { return (attributes_ & kVertexAttributeTextureCoordinates) != 0; }
  math::Aabb3D<float> GetBoundingBox() const { return bounding_box_; }
  void SetBoundingBox(const math::Aabb3D<float>& box) { bounding_box_ = box; }
  // The runs of the uploaded geometry (none: drawn whole), covering
  // `elements` elements: `count` runs, then one per kDrawBlockGroup of them
  // with the box of the group (from its first run on); the instance owns
  // `blocks` (new[]) from now on.
  const DrawBlock* GetDrawBlocks() const { return draw_blocks_; }
  uint32_t GetDrawBlockCount() const { return draw_block_count_; }
  uint32_t GetDrawBlockElements() const { return draw_block_elements_; }
  void SetDrawBlocks(DrawBlock* blocks, uint32_t count, uint32_t elements) {
    delete[] draw_blocks_;
    draw_blocks_ = blocks;
    draw_block_count_ = blocks != nullptr ? count : 0;
    draw_block_elements_ = blocks != nullptr ? elements : 0;
  }

  int32_t GetStride() const;
  int32_t GetPositionOffset() const;
  int32_t GetColorOffset() const;
  int32_t GetTextureCoordinatesOffset() const;
  int32_t GetNormalOffset() const;
  int32_t GetPositionSize() const { return position_size_; }
  int32_t GetColorSize() const { return color_size_; }
  int32_t GetTextureCoordinatesSize() const { return texture_coordinates_size_; }
  int32_t GetNormalSize() const { return normal_size_; }

 private:
  // Both allocations: a resizable buffer of its own or a fixed window.
  static ErrorType AllocateVertexBufferFromType(uint32_t vertex_type, AbstractVertexBuffer** buffer,
                                                AbstractDataArray* array, uint32_t first, uint32_t capacity,
                                                bool resizable);

  AbstractVertexBuffer* vertex_buffer_ = nullptr;
  AbstractIndexBuffer* index_buffer_ = nullptr;
  uint8_t attributes_ = 0;
  math::Aabb3D<float> bounding_box_;
  DrawBlock* draw_blocks_ = nullptr;
  uint32_t draw_block_count_ = 0;
  uint32_t draw_block_elements_ = 0;
  uint32_t geometry_type_ = 0;
  uint32_t vertex_type_ = 0;
  Color color_ = {255, 255, 255, 255};
  int32_t stride_ = -1;
  int32_t position_offset_ = -1;
  int32_t color_offset_ = -1;
  int32_t normal_offset_ = -1;
  int32_t texture_coordinates_offset_ = -1;
  int32_t position_size_ = 0;
  int32_t color_size_ = 0;
  int32_t normal_size_ = 0;
  int32_t texture_coordinates_size_ = 0;
  bool constructed_ = false;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_GEOMETRY_INSTANCE_H_
