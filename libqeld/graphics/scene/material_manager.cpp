/*
 * Keeps one decoded material per stream object and offset, with reference counts deciding how long
 * each entry lives. Load finds an entry or decodes and inserts one, and in both cases adds a
 * reference for the caller; Release takes the entry out of the map when the last reference goes.
 * The map holds no reference of its own. Until Construct has succeeded, Load returns null.
 */
#include "libqeld/graphics/scene/material_manager.h"

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/istream_interface.h"

namespace libqeld {
namespace graphics {
namespace scene {

MaterialManager::~MaterialManager() {
  if (materials_ == nullptr) return;
  Materials::DepthFirstIterator iterator;
  if (materials_->CreateDepthFirstIterator(&iterator) == kErrNone) {
    for (Materials::Node* node = iterator.Next(); node != nullptr; node = iterator.Next()) {
      Material<float>* material = node->value;
      const int32_t count = material->GetReferenceCount();
      QELD_ASSERT_FATAL(count == 0, "Non released material with %d references", static_cast<int>(count));
      delete material;
    }
  }
  delete materials_;
}

ErrorType MaterialManager::Construct() {
  if (materials_ != nullptr) return kErrNone;
  materials_ = new Materials();
  if (materials_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = materials_->Construct();
  if (error_ck != kErrNone) {
    delete materials_;
    // Back to null, so that a later Construct tries again instead of taking the early return.
    materials_ = nullptr;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

Material<float>* MaterialManager::Load(io::IStreamInterface* stream, uint32_t offset) {
  if (materials_ == nullptr || stream == nullptr) return nullptr;
  // The key uses the stream object's address, so the same data behind another stream object is
  // decoded separately.
  const Key key = {reinterpret_cast<uintptr_t>(stream), offset};
  Materials::Node* node = materials_->Find(key);
  if (node != nullptr) {
    node->value->AddRef();
    return node->value;
  }
  Material<float>* material = new Material<float>();
  if (material == nullptr) return nullptr;
  // Release rebuilds the map key from this place.
  material->SetStoredAt(key.stream, key.offset);
  ErrorType error_ck = stream->Seek(offset);
  if (error_ck == kErrNone) error_ck = material->Deserialize(stream);
  // Insertion comes last, so a failed seek or decode leaves no entry behind.
  if (error_ck == kErrNone) error_ck = materials_->Insert(key, material);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    delete material;
    return nullptr;
  }
  material->AddRef();
  return material;
}

void MaterialManager::Release(Material<float>* material) {
  QELD_ASSERT_FATAL(material != nullptr, "Bad-access to null pointer");
  // Tested before the reference is given back, because the key is read from the material, which
  // the final Release deletes.
  if (material->GetReferenceCount() == 1) {
    // The last reference: the entry goes with it.
    if (materials_ != nullptr) materials_->Remove(Key{material->GetStoredStream(), material->GetStoredOffset()});
  }
  material->Release();
}

uint32_t MaterialManager::GetCount() const { return materials_ != nullptr ? materials_->Count() : 0; }

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
