/*
 * Builds a drawable geometry from a vertex format code known only at run time, and manages the
 * references to its buffers. The short Construct forms lead to one of two full ones: the first
 * takes ready buffers or makes growable ones, the second lays fixed windows over arrays of the
 * caller. Both end in Prepare, which reserves room and copies the vertex layout into the instance,
 * so the layout getters need a successful Construct first. ReleaseData drops only the main-memory
 * copies, while ReleaseBuffers and the destructor give up the buffers themselves.
 */
#include "libqeld/graphics/scene/geometry_instance.h"

#include <utility>

namespace libqeld {
namespace graphics {
namespace scene {

namespace {

// Calls `make.template operator()<V>()` with the format of `vertex_type`;
// false when the code names no format.
template <class Make>
bool WithFormat(uint32_t vertex_type, Make&& make) {
  // The vertex passed to make serves only to carry its type, which the callee reads with decltype.
  // A new format needs a case here, or its code is refused with kErrNotSupported.
  switch (vertex_type) {
    case kVertexTypeP2F: make(VertexP2F()); return true;
    case kVertexTypeP3F: make(VertexP3F()); return true;
    case kVertexTypeP2FC4B: make(VertexP2FC4B()); return true;
    case kVertexTypeP3FC4B: make(VertexP3FC4B()); return true;
    case kVertexTypeP2FT2F: make(VertexP2FT2F()); return true;
    case kVertexTypeP3FT2F: make(VertexP3FT2F()); return true;
    case kVertexTypeP2FN3F: make(VertexP2FN3F()); return true;
    case kVertexTypeP3FN3F: make(VertexP3FN3F()); return true;
    case kVertexTypeP2FT2FN3F: make(VertexP2FT2FN3F()); return true;
    case kVertexTypeP3FT2FN3F: make(VertexP3FT2FN3F()); return true;
    case kVertexTypeP2FC4BT2F: make(VertexP2FC4BT2F()); return true;
    case kVertexTypeP3FC4BT2F: make(VertexP3FC4BT2F()); return true;
    default: return false;
  }
}

// A new buffer of the format and variant, or null when refused or unknown.
template <bool Resizable>
AbstractVertexBuffer* NewVertexBuffer(uint32_t vertex_type, bool* known) {
  // Null alone cannot tell an unknown code from a refused allocation, so known reports the first
  // case separately.
  AbstractVertexBuffer* buffer = nullptr;
  *known = WithFormat(vertex_type, [&buffer](auto format) {
    buffer = new VertexBuffer<decltype(format), Resizable>();
  });
  return buffer;
}

}  // namespace

GeometryInstance<float>::~GeometryInstance() {
  ReleaseBuffers();
  // Passing null frees the owned run array through delete[] and sets its counts to 0.
  SetDrawBlocks(nullptr, 0, 0);
}

ErrorType GeometryInstance<float>::Construct(const uint32_t& geometry_type, const uint32_t& vertex_type) {
  // Null buffers make the full form allocate growable ones, here with initial room for 100
  // elements each. The index capacity has no effect when the geometry type gets no index buffer.
  return Construct(geometry_type, vertex_type, static_cast<AbstractVertexBuffer*>(nullptr), kDefaultCapacity,
                   nullptr, kDefaultCapacity);
}

ErrorType GeometryInstance<float>::Construct(const uint32_t& geometry_type, const uint32_t& vertex_type,
                                             const uint32_t& vertex_capacity) {
  return Construct(geometry_type, vertex_type, static_cast<AbstractVertexBuffer*>(nullptr), vertex_capacity,
                   nullptr, kDefaultCapacity);
}

ErrorType GeometryInstance<float>::Construct(const uint32_t& geometry_type, const uint32_t& vertex_type,
                                             const uint32_t& vertex_capacity, const uint32_t& index_capacity) {
  return Construct(geometry_type, vertex_type, static_cast<AbstractVertexBuffer*>(nullptr), vertex_capacity,
                   nullptr, index_capacity);
}

ErrorType GeometryInstance<float>::Construct(const uint32_t& geometry_type, const uint32_t& vertex_type,
                                             AbstractVertexBuffer* vertex_buffer,
                                             const uint32_t& vertex_capacity) {
  // The vertices come from the caller's buffer, while an indexed type still gets an index buffer
  // of its own.
  return Construct(geometry_type, vertex_type, vertex_buffer, vertex_capacity, nullptr, kDefaultCapacity);
}

ErrorType GeometryInstance<float>::Construct(const uint32_t& geometry_type, const uint32_t& vertex_type,
                                             AbstractDataArray* vertex_array, const uint32_t& vertex_first,
                                             const uint32_t& vertex_capacity) {
  // Suits only types without indices: for types 0 and 1 the fixed index buffer refuses the null
  // array and Construct fails with kErrNoMemory.
  return Construct(geometry_type, vertex_type, vertex_array, vertex_first, vertex_capacity, nullptr, 0, 0);
}

ErrorType GeometryInstance<float>::Construct(const uint32_t& geometry_type, const uint32_t& vertex_type,
                                             AbstractVertexBuffer* vertex_buffer,
                                             const uint32_t& vertex_capacity, AbstractIndexBuffer* index_buffer,
                                             const uint32_t& index_capacity) {
  // A second construction would overwrite the held buffers without releasing them.
  if (constructed_) return kErrAlreadyConstructed;
  // Set before anything can fail, so a failed construction cannot be repeated on the same
  // instance. Whatever it had acquired by then stays in the members until ReleaseBuffers or the
  // destructor.
  constructed_ = true;
  geometry_type_ = geometry_type;
  vertex_type_ = vertex_type;
  vertex_buffer_ = vertex_buffer;
  index_buffer_ = index_buffer;
  if (vertex_buffer != nullptr) {
    // The caller keeps its own reference and this one is dropped in ReleaseBuffers. A buffer
    // allocated below needs no AddRef, as its initial reference passes to the instance.
    vertex_buffer->AddRef();
  } else {
    ErrorType error_ck = AllocateVertexBufferFromType(vertex_type, &vertex_buffer_, vertex_capacity);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // A buffer given by the caller is taken whatever the geometry type; the type decides only
  // whether a missing one is made.
  if (index_buffer != nullptr) {
    index_buffer->AddRef();
  } else if (geometry_type <= kGeometryTypeIndexedReserved) {
    index_buffer_ = new IndexBuffer<true>();
    if (index_buffer_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    ErrorType error_ck = index_buffer_->Construct(index_capacity);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  } else {
    // Only logs: the result is not used, and construction goes on without an index buffer.
    CheckGeometryType(geometry_type);
  }
  ErrorType error_ck = Prepare(vertex_capacity, index_capacity);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType GeometryInstance<float>::Construct(const uint32_t& geometry_type, const uint32_t& vertex_type,
                                             AbstractDataArray* vertex_array, const uint32_t& vertex_first,
                                             const uint32_t& vertex_capacity, AbstractDataArray* index_array,
                                             const uint32_t& index_first, const uint32_t& index_capacity) {
  if (constructed_) return kErrAlreadyConstructed;
  constructed_ = true;
  geometry_type_ = geometry_type;
  vertex_type_ = vertex_type;
  // The window takes its own reference to the array, so the caller may drop its reference
  // afterwards. The array must be a CustomDataArray of exactly this vertex format, because the
  // buffer casts it without a check.
  ErrorType error_ck =
      AllocateVertexBufferFromType(vertex_type, &vertex_buffer_, vertex_array, vertex_first, vertex_capacity);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (geometry_type <= kGeometryTypeIndexedReserved) {
    index_buffer_ = new IndexBuffer<false>();
    if (index_buffer_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    // The array must already hold index_first + index_capacity elements: a window of 300 from 600
    // needs 900, since a fixed buffer cannot grow it.
    error_ck = index_buffer_->Construct(index_array, index_first, index_capacity);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  } else {
    CheckGeometryType(geometry_type);
  }
  error_ck = Prepare(vertex_capacity, index_capacity);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Runs at the end of both full Construct forms. Each buffer must still have its array, since
// rewinding and reserving go straight to it.
ErrorType GeometryInstance<float>::Prepare(const uint32_t& vertex_capacity, const uint32_t& index_capacity) {
  if (vertex_buffer_ != nullptr) {
    // Sets the array's fill level back to the window's first element but leaves the buffer's own
    // count alone. The first element must lie below the array's capacity, or SetCount asserts.
    vertex_buffer_->Rewind();
    ErrorType error_ck = vertex_buffer_->Reserve(vertex_capacity);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // The layout is copied from the buffer, so the getters keep working after ReleaseBuffers.
    stride_ = vertex_buffer_->GetStride();
    position_offset_ = vertex_buffer_->GetPositionOffset();
    color_offset_ = vertex_buffer_->GetColorOffset();
    normal_offset_ = vertex_buffer_->GetNormalOffset();
    texture_coordinates_offset_ = vertex_buffer_->GetTextureCoordinatesOffset();
    position_size_ = vertex_buffer_->GetPositionSize();
    color_size_ = vertex_buffer_->GetColorSize();
    normal_size_ = vertex_buffer_->GetNormalSize();
    texture_coordinates_size_ = vertex_buffer_->GetTextureCoordinatesSize();
    const bool known = vertex_type_ < kVertexTypeCount;
    QELD_ASSERT_FATAL(known, "Not supported!");
    // The mask comes from the type code but the layout above from the buffer, and nothing compares
    // them. A caller that passes its own buffer must therefore pass the matching code.
    if (known) attributes_ = VertexAttributesOf(vertex_type_);
  }
  if (index_buffer_ != nullptr) {
    index_buffer_->Rewind();
    ErrorType error_ck = index_buffer_->Reserve(index_capacity);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType GeometryInstance<float>::AllocateVertexBufferFromType(const uint32_t& vertex_type,
                                                                AbstractVertexBuffer** buffer,
                                                                const uint32_t& capacity) {
  // The null array and the 0 are placeholders, as a growable buffer makes its own array.
  return AllocateVertexBufferFromType(vertex_type, buffer, nullptr, 0, capacity, true);
}

ErrorType GeometryInstance<float>::AllocateVertexBufferFromType(const uint32_t& vertex_type,
                                                                AbstractVertexBuffer** buffer,
                                                                AbstractDataArray* array, const uint32_t& first,
                                                                const uint32_t& capacity) {
  return AllocateVertexBufferFromType(vertex_type, buffer, array, first, capacity, false);
}

ErrorType GeometryInstance<float>::AllocateVertexBufferFromType(uint32_t vertex_type, AbstractVertexBuffer** buffer,
                                                                AbstractDataArray* array, uint32_t first,
                                                                uint32_t capacity, bool resizable) {
  bool known = false;
  // Growable or fixed is a template argument, so the run-time flag has to choose between two
  // instantiations.
  AbstractVertexBuffer* made =
      resizable ? NewVertexBuffer<true>(vertex_type, &known) : NewVertexBuffer<false>(vertex_type, &known);
  *buffer = nullptr;
  // The output is already null here, so after any failure the caller holds no buffer and has
  // nothing to release.
  if (!known) {
    ErrorType status = kErrNotSupported;
    QELD_ERROR_LINE(status);
    return status;
  }
  if (made == nullptr) {
    ErrorType status = kErrNoMemory;
    QELD_ERROR_LINE(kErrNoMemory);
    QELD_ERROR_LINE(kErrNoMemory);
    QELD_ERROR_LINE(status);
    return status;
  }
  // Resizable buffers own their array; fixed ones are windows of `array`.
  ErrorType status = resizable ? made->Construct(capacity) : made->Construct(array, first, capacity);
  if (status == kErrNone) status = made->Reserve(capacity);
  // The new buffer has a single reference, so this Release destroys it together with its hold on
  // the array.
  if (status != kErrNone) {
    made->Release();
    QELD_ERROR_LINE(status);
    return status;
  }
  *buffer = made;
  // The caller now owns that one reference and must release it.
  return kErrNone;
}

void GeometryInstance<float>::ReleaseData() {
  // The buffers stay, with their counts and GPU handles, so an uploaded geometry can still be
  // drawn. The vertices can no longer be read or extended here.
  if (vertex_buffer_ != nullptr) vertex_buffer_->ReleaseData();
  if (index_buffer_ != nullptr) index_buffer_->ReleaseData();
}

void GeometryInstance<float>::ReleaseBuffers() {
  // The buffer does not free its GPU handle cell, so the engine has to do that before the last
  // reference goes. Setting the pointers to null makes a second call, or the destructor after it,
  // harmless.
  if (vertex_buffer_ != nullptr) vertex_buffer_->Release();
  vertex_buffer_ = nullptr;
  if (index_buffer_ != nullptr) index_buffer_->Release();
  index_buffer_ = nullptr;
}

int32_t GeometryInstance<float>::GetStride() const {
  // The value is -1 until Prepare has stored a layout, so this catches a query before construction
  // or after one that failed early.
  QELD_ASSERT_FATAL(stride_ != -1, "Invalid stride");
  return stride_;
}
int32_t GeometryInstance<float>::GetPositionOffset() const {
  // VertexBuffer reports 0 for every format, so -1 can only mean that no layout was stored.
  QELD_ASSERT_FATAL(position_offset_ != -1, "Invalid position offset");
  return position_offset_;
}
int32_t GeometryInstance<float>::GetColorOffset() const {
  // The size getters have no such assertion and start at 0, so they can be called at any time.
  QELD_ASSERT_FATAL(color_offset_ != -1, "Invalid color offset");
  return color_offset_;
}
int32_t GeometryInstance<float>::GetTextureCoordinatesOffset() const {
  QELD_ASSERT_FATAL(texture_coordinates_offset_ != -1, "Invalid texture coordinates offset");
  return texture_coordinates_offset_;
}
int32_t GeometryInstance<float>::GetNormalOffset() const {
  QELD_ASSERT_FATAL(normal_offset_ != -1, "Invalid normal offset");
  return normal_offset_;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
