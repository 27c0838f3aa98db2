// Codebooks of stored headers that are written back byte for byte.
//
// A loaded Huffman coder keeps its symbols and tree, not the entries and
// weights it was read from, so a header read from a file could not write the
// same bytes again. LoadKeptCodebook loads the codebook at the stream's
// position and keeps a copy of the bytes it spans; SaveKeptCodebook writes
// that copy, or, for a header filled by a writer (nothing kept), the coder's
// own SaveCodebook.
#ifndef LIBQELD_COMPRESSION_KEPT_CODEBOOK_H_
#define LIBQELD_COMPRESSION_KEPT_CODEBOOK_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/byte_buffer.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/ostream_interface.h"

namespace libqeld {
namespace compression {

// Constructs the coder's histogram and loads the codebook in tree mode,
// keeping its bytes in `kept`.
template <class Coder>
ErrorType LoadKeptCodebook(Coder* coder, io::IStreamInterface* in, io::ByteBuffer* kept) {
  uint32_t start = 0;
  ErrorType error_ck = in->Tell(&start);
  if (error_ck == kErrNone) error_ck = coder->Construct();
  if (error_ck == kErrNone) error_ck = coder->LoadCodebook(in, Coder::kDecodeByTree);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint32_t end = 0;
  error_ck = in->Tell(&end);
  if (error_ck == kErrNone && end < start) error_ck = kErrBadStream;
  const uint32_t size = end - start;
  kept->Release();
  if (error_ck == kErrNone && size > 0) {
    uint8_t chunk[256];
    error_ck = in->Seek(start);
    for (uint32_t done = 0; error_ck == kErrNone && done < size;) {
      const uint32_t want = size - done < sizeof(chunk) ? size - done : static_cast<uint32_t>(sizeof(chunk));
      uint32_t read = 0;
      error_ck = in->ReadBytes(chunk, want, &read);
      if (error_ck == kErrNone && read != want) error_ck = kErrEndOfStream;
      if (error_ck == kErrNone && kept->Append(chunk, want) != 0) error_ck = kErrNoMemory;
      done += want;
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Writes the kept bytes, or the coder's own codebook when none were kept.
template <class Coder>
ErrorType SaveKeptCodebook(Coder* coder, const io::ByteBuffer& kept, io::OStreamInterface* out) {
  if (kept.Size() == 0) return coder->SaveCodebook(out);
  uint32_t written = 0;
  ErrorType error_ck = out->WriteBytes(kept.Data(), kept.Size(), &written);
  if (error_ck == kErrNone && written != kept.Size()) error_ck = kErrEndOfStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace compression
}  // namespace libqeld

#endif  // LIBQELD_COMPRESSION_KEPT_CODEBOOK_H_
