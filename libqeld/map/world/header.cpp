/*
 * Reads and writes the four header values as consecutive little-endian words. The field arrays in
 * the two methods set the file order and must list the same fields alike.
 */
#include "libqeld/map/world/header.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/standard_coder.h"

namespace libqeld {
namespace map {
namespace world {

ErrorType Header::Deserialize(io::IStreamInterface* in) {
  int32_t* const fields[] = {&value1, &value2, &maxPolygonPoints, &maxLinePoints};
  for (int32_t* field : fields) {
    // Bytes 0x10 0x27 0x00 0x00 give 0x2710, or 10000. A field is assigned only after all 4 bytes
    // arrive, so a failure keeps the new values before it and the old ones from it on.
    uint8_t bytes[4] = {0, 0, 0, 0};
    uint32_t read = 0;
    ErrorType error_ck = in->ReadBytes(bytes, 4, &read);
    if (error_ck == kErrNone && read != 4) error_ck = kErrEndOfStream;
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    *field = static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                  uint32_t{bytes[3]} << 24);
  }
  return kErrNone;
}

ErrorType Header::Serialize(io::OStreamInterface* out) {
  io::StandardCoder coder(out);
  const int32_t fields[] = {value1, value2, maxPolygonPoints, maxLinePoints};
  for (int32_t field : fields) {
    // The cast keeps the bits, so -1 is written as 0xFFFFFFFF and reads back as -1.
    ErrorType error_ck = coder.Encode(static_cast<uint32_t>(field));
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

}  // namespace world
}  // namespace map
}  // namespace libqeld
