// File: the base of every map product the engine opens. A product is an EPA
// archive whose header properties say what it holds ("product_type", one of
// the thirteen type names below) and in which format version ("major" and
// "minor"; only 3.4 is accepted). Road maps, overview maps, content files
// and resource products all derive from it (through map::BaseMapFile).
//
// A File is itself the shared file stream of its archive: Open opens the
// file once, takes a file id from the data cache, and readers then open
// data-cache streams over it. Open reads the type, the version, the
// dependency name ("map_sku": the road map that points of interest or
// address points belong to) and the archive's own name.
//
// Create is the one way products come to life: it validates the file on
// disk (size, seal, properties, version), builds the class of the product's
// type and runs its Open. The product registry calls it, gives the product a
// 16-bit product id, and stores itself in the file (SetRegistry) so that the
// file's destructor can tell it the file is gone.
//
// Life: reference counted, atomically (the registry, the frame thread and
// layers' workers hold and release the same file). The constructor takes the
// first reference, so whoever constructs (or Creates) a file holds it and
// gives it back with Release; every other holder takes its own with AddRef.
// Objects are allocated through the memory manager.
//
// Threads: no lock of its own. Create and Open run on the caller's thread;
// the shared stream serialises the use of the one file handle, so streams
// over one product may be read from several threads.
#ifndef LIBQELD_PRODUCTS_FILE_H_
#define LIBQELD_PRODUCTS_FILE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/base/rc_base.h"
#include "libqeld/io/shared_file_istream.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace epa {
class EpaReader;
}  // namespace epa

namespace products {

class ProductRegistryInterface;

// Product types: the number of each "product_type" name, the key under which
// the map registries file products.
enum ProductType : int32_t {
  kProductTypeWorldMap = 0,          // "worldmap"
  kProductTypeStoreMap = 1,          // "world"
  kProductTypeMap = 2,               // "map"
  kProductTypeBuilding = 3,          // "building"
  kProductTypePoi = 4,               // "poi"
  kProductTypeLandmark = 5,          // "landmark"
  kProductTypeTraffic = 7,           // "traffic"
  kProductTypeAddressPoint = 8,      // "address_point"
  kProductTypePoiResources = 9,      // "poi_resources"
  kProductTypeTextureResources = 10,  // "texture_resources"
  kProductTypeShieldLib = 11,        // "shieldlib"
  kProductTypeSpeedCamera = 12,      // "speedcamera"
  kProductTypeLocator = 13,          // "locator"
  // A file whose header has not been read yet.
  kProductTypeNone = 14,
};

class File : public base::RcBase<true>, public io::SharedFileIStream {
 public:
  // The one format version products are accepted in.
  static constexpr uint32_t kMajorVersion = 3;
  static constexpr uint32_t kMinorVersion = 4;

  // Both bases allocate through the memory manager; one pair of operators.
  using base::RcBase<true>::operator new;
  using base::RcBase<true>::operator delete;

  // Count 1 (the constructor's reference), no file, empty names, type
  // kProductTypeNone, version 0.0, no registry.
  explicit File(const uint16_t& product_id);
  // Tells the registry (when set) that the file goes, then closes the file.
  ~File() override;

  // Validates `path` (ValidateProductAndGetType), builds the class of its
  // type with `product_id` and opens it (mode read+binary, base offset 0).
  // On success `out` holds the only reference. kErrNotSupported for a type
  // without a class, kErrNoMemory (out null) when the class cannot be
  // allocated, the open's code (file released, out null) when it fails; a
  // failed validation leaves `out` untouched.
  static ErrorType Create(const libutils::VornString<>& path, uint16_t product_id, File** out);

  // Checks a file on disk without building anything: size against the
  // header, seal, "product_type", "major" and "minor" present and whole
  // decimal numbers (kErrProductInvalid), version 3.4
  // (kErrProductInvalidVersion), a known type name (kErrNotSupported).
  static ErrorType ValidateProductAndGetType(const libutils::VornString<>& path, int32_t* type);

  // The type of a "product_type" name, compared exactly (case matters);
  // kErrNotSupported when no type has that name.
  static ErrorType GetProductTypeFromName(const libutils::VornString<>& name, int32_t* type);

  // The product open: opens the shared stream, reads the header's type,
  // version, dependency name and archive name. Does not check the version.
  // Product classes override it and call it first.
  ErrorType Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) override;

  const libutils::VornString<>& GetName() const { return name_; }
  const libutils::VornString<>& GetDependencyName() const { return dependency_name_; }
  int32_t GetProductType() const { return product_type_; }
  uint32_t GetMajorVersion() const { return major_version_; }
  uint32_t GetMinorVersion() const { return minor_version_; }
  uint16_t GetProductId() const { return product_id_; }

  ProductRegistryInterface* GetRegistry() const { return registry_; }
  void SetRegistry(ProductRegistryInterface* registry) { registry_ = registry; }

 protected:
  // Reads the property `name` as a version number: the whole value must be
  // decimal digits (an empty value gives 0) and fit in 32 bits, else
  // kErrProductInvalid; a missing property is kErrProductInvalid too.
  static ErrorType ReadVersion(epa::EpaReader* reader, const char* name, uint32_t* version);

 public:
  // The "search_timestamp" property, by the rule of ReadVersion: 0 when the
  // property is absent or empty, kErrProductInvalid when it is not a whole
  // 32-bit decimal number, any other archive failure unchanged. The one
  // reader of the property for every product that carries it.
  static ErrorType ReadSearchTimestamp(epa::EpaReader* reader, uint32_t* timestamp);

 private:
  libutils::VornString<> name_;
  libutils::VornString<> dependency_name_;
  int32_t product_type_;
  uint32_t minor_version_;
  uint32_t major_version_;
  const uint16_t product_id_;
  // The registry that owns the file; null until it stores itself here.
  ProductRegistryInterface* registry_;
};

}  // namespace products
}  // namespace libqeld

#endif  // LIBQELD_PRODUCTS_FILE_H_
