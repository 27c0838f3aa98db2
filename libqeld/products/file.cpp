/*
 * Looks up product type names, checks a product archive on disk and opens one for use. Checking
 * and opening are separate passes: ValidateProductAndGetType reads through a temporary stream of
 * its own, while File::Open reads the header through a data-cache stream laid over the file itself
 * and keeps the results in members. Both passes share the name table and the strict decimal
 * parsing behind ReadVersion. File::Create runs the check first, so the size, seal and version
 * tests are not repeated in Open.
 */
#include "libqeld/products/file.h"

#include <cstring>

#include "libqeld/base/number_parser.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/data_cache_istream.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/products/product_registry_interface.h"

namespace libqeld {
namespace products {

namespace {

struct ProductTypeName {
  const char* name;
  int32_t type;
};

// Searched by name from the top. The numbers are not row positions: "traffic" is 7 although it
// follows "landmark" at 5, so a type must not be used as an index here.
constexpr ProductTypeName kProductTypeNames[] = {
    {"worldmap", kProductTypeWorldMap},
    {"world", kProductTypeStoreMap},
    {"map", kProductTypeMap},
    {"building", kProductTypeBuilding},
    {"poi", kProductTypePoi},
    {"landmark", kProductTypeLandmark},
    {"traffic", kProductTypeTraffic},
    {"address_point", kProductTypeAddressPoint},
    {"poi_resources", kProductTypePoiResources},
    {"texture_resources", kProductTypeTextureResources},
    {"shieldlib", kProductTypeShieldLib},
    {"speedcamera", kProductTypeSpeedCamera},
    {"locator", kProductTypeLocator},
};

// Significant digits of the largest 32-bit value; a longer number cannot fit
// (and could wrap the parser round to a small value such as 3).
constexpr uint32_t kMaxVersionDigits = 10;

}  // namespace

File::File(const uint16_t& product_id)
    : product_type_(kProductTypeNone),
      minor_version_(0),
      major_version_(0),
      product_id_(product_id),
      registry_(nullptr) {
  AddRef();
}

File::~File() {
  // Still null when Create releases a file whose Open failed before any registry was set; no call
  // is made then. The product class's own part is already destroyed at this point, so the registry
  // can rely on the File part only.
  if (registry_ != nullptr) registry_->ReleaseProduct(this);
  // Gives the data-cache file id back; the stream's destructor closes the
  // handle.
  io::SharedFileIStream::Close();
}

ErrorType File::GetProductTypeFromName(const libutils::VornString<>& name, int32_t* type) {
  for (const ProductTypeName& row : kProductTypeNames) {
    const size_t length = std::strlen(row.name);
    // The length is compared first, so "world" (5 bytes) does not match the row "worldmap" (8
    // bytes), and memcmp never reads past either text. `type` is written only on a match.
    if (name.GetByteLength() == length && std::memcmp(name.GetText(), row.name, length) == 0) {
      *type = row.type;
      return kErrNone;
    }
  }
  return kErrNotSupported;
}

namespace {

// The whole text as an unsigned decimal number of 32 bits: digits only
// (leading zeros allowed, an empty text is 0).
bool ParseDecimalProperty(const libutils::VornString<>& value, uint32_t* number) {
  const char* text = value.GetText();
  const uint32_t length = value.GetByteLength();
  uint32_t significant = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // Zeros before the first other digit are not counted: "0003" has one significant digit, "300"
    // has three.
    if (significant > 0 || text[i] != '0') ++significant;
  }
  if (significant > kMaxVersionDigits) return false;
  uint64_t parsed = 0;
  // The digit count alone is not enough: "4294967296" has ten digits and passes it, but is one
  // above UINT32_MAX and is refused here. Parsing into 64 bits keeps such a value intact for the
  // comparison. An empty text skips the parser and leaves 0.
  if (length > 0 && (base::ParseUint64(text, length, &parsed) != length || parsed > UINT32_MAX)) return false;
  *number = static_cast<uint32_t>(parsed);
  return true;
}

}  // namespace

ErrorType File::ReadVersion(epa::EpaReader* reader, const char* name, uint32_t* version) {
  libutils::VornString<> value;
  // Every failure of the lookup becomes kErrProductInvalid, unlike ReadSearchTimestamp, which
  // keeps the archive's code.
  if (reader->GetProperty(name, &value) != kErrNone) return kErrProductInvalid;
  return ParseDecimalProperty(value, version) ? kErrNone : kErrProductInvalid;
}

ErrorType File::ReadSearchTimestamp(epa::EpaReader* reader, uint32_t* timestamp) {
  libutils::VornString<> value;
  ErrorType error_ck = reader->GetProperty("search_timestamp", &value);
  if (error_ck == kErrNotFound) {
    *timestamp = 0;
    return kErrNone;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (!ParseDecimalProperty(value, timestamp)) {
    QELD_ERROR_LINE(kErrProductInvalid);
    return kErrProductInvalid;
  }
  return kErrNone;
}

ErrorType File::ValidateProductAndGetType(const libutils::VornString<>& path, int32_t* type) {
  io::FileIStream stream;
  ErrorType error_ck = stream.Open(path.GetText(), io::kFileModeReadBinary, 0);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  epa::EpaReader reader(&stream);
  error_ck = reader.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (reader.ValidateSize() != kErrNone) {
    QELD_ERROR_LINE(kErrInvalidSize);
    return kErrInvalidSize;
  }
  // A mismatch is kErrInvalidSeal; an index offset outside the file is
  // kErrInvalidSize, and an allocation failure kErrNoMemory.
  error_ck = reader.ValidateSeal();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  libutils::VornString<> type_name;
  if (reader.GetProperty("product_type", &type_name) != kErrNone) {
    QELD_ERROR_LINE(kErrProductInvalid);
    return kErrProductInvalid;
  }
  uint32_t major = 0;
  uint32_t minor = 0;
  if (ReadVersion(&reader, "major", &major) != kErrNone || ReadVersion(&reader, "minor", &minor) != kErrNone) {
    QELD_ERROR_LINE(kErrProductInvalid);
    return kErrProductInvalid;
  }
  stream.Close();
  // Tested before the type name, so an archive of version 3.5 with an unknown type answers
  // kErrProductInvalidVersion, not kErrNotSupported.
  if (major != kMajorVersion || minor != kMinorVersion) return kErrProductInvalidVersion;
  error_ck = GetProductTypeFromName(type_name, type);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType File::Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) {
  // The qualified call runs the base class's open rather than this virtual one again. It must come
  // first, since the header stream below reads through this object.
  ErrorType error_ck = io::SharedFileIStream::Open(path, mode, base_offset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  io::DataCacheIStream header;
  error_ck = header.Construct(this, 0);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  epa::EpaReader reader(&header);
  error_ck = reader.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  libutils::VornString<> type_name;
  error_ck = reader.GetProperty("product_type", &type_name);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Members are filled as the header is read, so a later failure leaves the type set and the
  // shared stream open; Create then releases the file, and its destructor closes it.
  error_ck = GetProductTypeFromName(type_name, &product_type_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (ReadVersion(&reader, "major", &major_version_) != kErrNone ||
      ReadVersion(&reader, "minor", &minor_version_) != kErrNone) {
    QELD_ERROR_LINE(kErrProductInvalid);
    return kErrProductInvalid;
  }
  // A product that belongs to no road map carries no "map_sku".
  error_ck = reader.GetProperty("map_sku", &dependency_name_);
  if (error_ck == kErrNotFound) {
    dependency_name_.Clear();
  } else if (error_ck != kErrNone) {
    return error_ck;
  }
  name_ = reader.GetName();
  // The assignment gives no error code here, so a copy whose length differs from the source is
  // taken as a failed allocation.
  if (name_.GetByteLength() != reader.GetName().GetByteLength()) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

}  // namespace products
}  // namespace libqeld
