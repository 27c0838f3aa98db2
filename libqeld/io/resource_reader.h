// ResourceReader: returns the texts of a resource container, a small indexed
// table of texts stored inside a resource file (the point-of-interest
// resources keep their category names and icon references in one). The
// reader works through an input stream that the caller has positioned on the
// container's first byte; it keeps no file of its own.
//
// Container layout (unsigned 32-bit little-endian words, offsets from the
// container's first byte):
//   0        magic 0x46434D4A (the bytes "JMCF")
//   4        version, 3
//   8        a word that is not read
//   12       n, the number of words in the offset table
//   16       offset table T[0] .. T[n - 1]
//   16 + 4n  entry bytes
// Entry i (1 to n - 1) runs from b = T[i - 1] to e = T[i]: e - b bytes at
// container offset 4n + b (so b = 16 is the first byte after the table).
// For index 0, b is the word before the table (n itself) and e = T[0]. An
// entry holds a UTF-8 text with its NUL; an entry without a NUL ends at its
// last byte.
//
// The bytes are treated as hostile: a container with n = 0 has no entry;
// the table must lie inside the stream and an entry must run forwards
// (e >= b) and lie inside the stream, else kErrInvalidSize, checked before
// anything is allocated.
//
// Built on the stack around a stream for one lookup: position the stream,
// Construct, Decode, destroy. One thread at a time, with its stream.
#ifndef LIBQELD_IO_RESOURCE_READER_H_
#define LIBQELD_IO_RESOURCE_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/base_coder.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/math_coder.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace io {

class ResourceReader : public BaseCoder {
 public:
  static constexpr uint32_t kMagic = 0x46434D4A;
  static constexpr uint32_t kVersion = 3;

  explicit ResourceReader(IStreamInterface* input);
  ~ResourceReader() override = default;

  // Reads the header at the stream's position. kErrNotSupported for another
  // magic or version, kErrInvalidSize when the offset table does not fit in
  // the stream; stream failures come back unchanged. Each with an error line.
  ErrorType Construct();

  // The text of entry `index` into `text`. kErrOverflow for an index beyond
  // the last entry (every index when n = 0); kErrInvalidSize for an entry
  // that runs backwards or past the stream's end; kErrNoMemory; stream
  // failures come back unchanged. Each with an error line; `text` is then
  // untouched.
  ErrorType Decode(uint32_t index, libutils::VornString<>* text);

 private:
  uint32_t last_index_;      // n - 1 (meaningless when n = 0)
  uint32_t start_position_;  // stream position of the container's first byte
  uint32_t table_position_;  // stream position of T[0]
  uint32_t table_words_;     // n
  uint32_t stream_size_;
  MathCoder coder_;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_RESOURCE_READER_H_
