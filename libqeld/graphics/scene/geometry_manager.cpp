/*
 * Builds and rebuilds the storage behind the manager. Construct comes first, because Load and
 * Unload hand the product file to the registry it creates and return kErrNotInitialized without
 * one. After the registry accepts a change, both go through AllocateBuffers, so the shared array
 * follows the new geometry capacity. InitGraphics takes the same path, and ReleaseGraphics drops
 * the array.
 */
#include "libqeld/graphics/scene/geometry_manager.h"

#include <new>

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace graphics {
namespace scene {

GeometryManager::~GeometryManager() { delete registry_; }

ErrorType GeometryManager::Construct() {
  // A repeated call keeps the existing registry and runs the construct chain over the same members
  // again.
  if (registry_ == nullptr) {
    registry_ = new (std::nothrow) Registry();
    if (registry_ == nullptr) {
      QELD_ERROR_LINE(libqeld::kErrNoMemory);
      return kErrNoMemory;
    }
  }
  ErrorType error_ck = registry_->Construct();
  if (error_ck == kErrNone) error_ck = first_map_.Construct();
  if (error_ck == kErrNone) error_ck = first_float_.Construct();
  if (error_ck == kErrNone) error_ck = second_map_.Construct();
  if (error_ck == kErrNone) error_ck = second_float_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType GeometryManager::AllocateBuffers() {
  // The old array is released and replaced rather than grown, so a pointer taken earlier from
  // GetSharedArray must not be kept across Load, Unload or InitGraphics.
  if (shared_array_ != nullptr) {
    shared_array_->Release();
    shared_array_ = nullptr;
  }
  shared_array_ = new SharedArray();
  if (shared_array_ == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  // The 10ull factor makes the product 64-bit: a capacity of 500,000,000 gives 5,000,000,000,
  // which exceeds UINT32_MAX and is refused below instead of wrapping in the cast. Without a
  // registry the result is 0 and Reserve is skipped.
  const uint64_t wanted = registry_ != nullptr ? 10ull * registry_->GetGeometryCapacityB() : 0;
  if (shared_array_->Capacity() < wanted &&
      (wanted > UINT32_MAX || !shared_array_->Reserve(static_cast<uint32_t>(wanted)))) {
    ErrorType error_ck = kErrNoMemory;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType GeometryManager::Load(products::File* file) {
  ErrorType error_ck = registry_ != nullptr ? registry_->Load(file) : kErrNotInitialized;
  if (error_ck == kErrNone) error_ck = AllocateBuffers();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType GeometryManager::Unload(products::File* file) {
  ErrorType error_ck = registry_ != nullptr ? registry_->Unload(file) : kErrNotInitialized;
  if (error_ck == kErrNone) error_ck = AllocateBuffers();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType GeometryManager::InitGraphics() {
  ErrorType error_ck = AllocateBuffers();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType GeometryManager::ReleaseGraphics() {
  if (shared_array_ != nullptr) shared_array_->Release();
  shared_array_ = nullptr;
  return kErrNone;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
