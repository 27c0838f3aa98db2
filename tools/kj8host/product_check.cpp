/*
 * Puts one file through a chain of checks and turns the first failure into a short phrase; an
 * empty string means it passed. The path is checked first, then the header, which supplies the
 * expected size and the stored type word used in later messages. Size, seal and checksum follow,
 * and last the engine itself names the type to compare with the requested one. The order matters,
 * since each step relies on the ones before it.
 */
#include "tools/kj8host/product_check.h"

#include "libqeld/base/error_type.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/products/file.h"
#include "tools/command_line/input_file.h"

namespace kj8host {

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;

// The name of a product type as products store it ("map", "poi", ...).
std::string TypeName(const libutils::VornString<>& stored) {
  return std::string(stored.GetText(), stored.GetByteLength());
}

// The word is spliced into "not a ... product"; a type without a word of its own here reads as
// "requested".
const char* Expected(int32_t type) {
  switch (type) {
    case libqeld::products::kProductTypeMap:
      return "road-map";
    case libqeld::products::kProductTypePoi:
      return "POI";
    case libqeld::products::kProductTypeAddressPoint:
      return "address-point";
    default:
      return "requested";
  }
}

}  // namespace

std::string CheckProduct(const std::string& path, int32_t type) {
  std::string wrong = command_line::CheckInputFile(path, command_line::kMaxProductBytes);
  if (!wrong.empty()) return wrong;
  libqeld::io::FileIStream stream;
  if (stream.Open(path.c_str(), libqeld::io::kFileModeReadBinary, 0) != kErrNone) return "cannot be opened";
  libqeld::epa::EpaReader reader(&stream);
  libutils::VornString<> stored_type;
  if (reader.Construct() != kErrNone || reader.GetProperty("product_type", &stored_type) != kErrNone) {
    return "not a product (no product header)";
  }
  uint32_t size = 0;
  if (stream.Size(&size) != kErrNone) return "cannot be read";
  // With 1000 bytes in the header and 900 on disk this reads "truncated: ends at byte 900 of
  // 1000". Past this test the subtraction below cannot wrap.
  if (size < reader.GetFileSize()) {
    return "truncated: ends at byte " + std::to_string(size) + " of " + std::to_string(reader.GetFileSize());
  }
  if (size > reader.GetFileSize()) {
    return "has " + std::to_string(size - reader.GetFileSize()) + " bytes after the product's end (byte " +
           std::to_string(reader.GetFileSize()) + ")";
  }
  // Tried only at the exact size, so a cut-off file is called truncated, not damaged.
  const ErrorType seal = reader.ValidateSeal();
  if (seal != kErrNone) return "damaged: its contents do not match its seal";
  // The seal covers the product up to its directory; the checksum covers
  // the directory and what lies past it too.
  if (reader.ValidateChecksum() != kErrNone) return "damaged: its bytes do not match its checksum";
  // The last check takes the path, not this stream. The reader still points at the stream and is
  // not used again.
  stream.Close();
  int32_t stored = 0;
  const ErrorType valid = libqeld::products::File::ValidateProductAndGetType(libutils::VornString<>(path.c_str()), &stored);
  if (valid == libqeld::kErrProductInvalidVersion) return "a product of a format version this engine does not read";
  if (valid == libqeld::kErrNotSupported) return "a '" + TypeName(stored_type) + "' product, which this engine does not read";
  if (valid != kErrNone) return std::string("not a valid product (") + libqeld::ErrorTypeName(valid) + ")";
  if (type != kAnyProduct && stored != type) {
    return std::string("not a ") + Expected(type) + " product (a '" + TypeName(stored_type) + "' product)";
  }
  return std::string();
}

}  // namespace kj8host
