// VornStringCoder: length-prefixed strings. Stored layout: a byte count c
// (unsigned 32-bit, little-endian) = the text's length in bytes + 1, then c
// bytes: the UTF-8 text and its terminating NUL. The empty string is stored
// as 01 00 00 00 00.
//
// Decoding takes the text up to its first NUL and never past the c bytes
// stored, so a text without its NUL still ends where it was stored; a count
// of 0 decodes to the empty string. A count larger than the bytes left in
// the stream is refused with kErrEndOfStream before anything is allocated.
#ifndef LIBQELD_IO_VORNSTRING_CODER_H_
#define LIBQELD_IO_VORNSTRING_CODER_H_

#include "libqeld/base/error_type.h"
#include "libqeld/io/base_coder.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace io {

class VornStringCoder : public BaseCoder {
 public:
  explicit VornStringCoder(OStreamInterface* output) : BaseCoder(output) {}
  explicit VornStringCoder(IStreamInterface* input) : BaseCoder(input) {}
  ~VornStringCoder() override = default;

  ErrorType Decode(libutils::VornString<>* string);
  ErrorType Encode(const libutils::VornString<>& string);
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_VORNSTRING_CODER_H_
