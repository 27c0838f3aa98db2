// BaseCoder: the base of every coder. A coder reads values from an input
// stream (Decode) or writes them to an output stream (Encode); it is built
// for one direction, and the stream of the other direction stays null.
// Neither stream is owned. Coders are cheap: callers build them on the stack
// around a stream for a few calls.
//
// No coder checks that its stream is set; using a coder in the direction it
// was not built for is a programming error. Coders never translate codes: a
// stream failure comes back unchanged, after the coder's error line.
//
// Threads: a coder and the stream under it are used by one thread at a time.
#ifndef LIBQELD_IO_BASE_CODER_H_
#define LIBQELD_IO_BASE_CODER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/ostream_interface.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace io {

class BaseCoder : public libcommon::base::Base<> {
 public:
  explicit BaseCoder(OStreamInterface* output) : output_stream_(output), input_stream_(nullptr) {}
  explicit BaseCoder(IStreamInterface* input) : output_stream_(nullptr), input_stream_(input) {}
  virtual ~BaseCoder() {
    output_stream_ = nullptr;
    input_stream_ = nullptr;
  }
  BaseCoder(const BaseCoder&) = delete;
  BaseCoder& operator=(const BaseCoder&) = delete;

 protected:
  OStreamInterface* output_stream_;  // used by Encode
  IStreamInterface* input_stream_;   // used by Decode (may be a bit input stream)
};

// The narrow forms of a coder's Decode: decodes the `Wide` form and keeps
// its low bits (or, for a signed type of the same width, its bit pattern).
template <class Wide, class Coder, class Narrow>
ErrorType DecodeNarrowed(Coder* coder, Narrow* value) {
  Wide wide = 0;
  ErrorType error_ck = coder->Decode(&wide);
  if (error_ck == kErrNone) *value = static_cast<Narrow>(wide);
  return error_ck;
}

// Sign-and-magnitude form of the bit coders' signed values. The magnitude is
// taken in unsigned arithmetic, so the most negative value has one as well.
inline uint32_t SignedMagnitude(int32_t value) {
  return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

inline int32_t FromSignAndMagnitude(uint8_t sign, uint32_t magnitude) {
  return static_cast<int32_t>(sign != 0 ? 0u - magnitude : magnitude);
}

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_BASE_CODER_H_
