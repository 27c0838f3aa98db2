// WindowIStream: the bytes [start, start + size) of another input stream as
// a stream of their own (position 0 is `start`), so a reader of one archive
// entry cannot read into the next. Reads are bounded like MemoryIStream's: a
// read or skip that would pass the window's end delivers what is left and
// answers kErrEndOfStream; a seek beyond the end answers kErrEndOfStream.
//
// The inner stream is not owned and must outlive the window; the window
// moves it, so one thread at a time uses both.
#ifndef LIBQELD_IO_WINDOW_ISTREAM_H_
#define LIBQELD_IO_WINDOW_ISTREAM_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/istream_interface.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace io {

class WindowIStream : public IStreamInterface, public libcommon::base::Base<> {
 public:
  WindowIStream() = default;
  ~WindowIStream() override = default;
  WindowIStream(const WindowIStream&) = delete;
  WindowIStream& operator=(const WindowIStream&) = delete;

  // Views `size` bytes of `inner` from `start` and seeks to position 0.
  // kErrArgument for a null stream or a window past 32 bits; the seek's code.
  ErrorType Construct(IStreamInterface* inner, uint32_t start, uint32_t size);

  ErrorType GetByte(uint8_t* byte) override;
  ErrorType ReadByte(uint8_t* byte) override;
  ErrorType Skip(const uint32_t& count) override;
  ErrorType ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) override;
  ErrorType Seek(const uint32_t& position) override;
  ErrorType Tell(uint32_t* position) override;
  ErrorType Size(uint32_t* size) override;

 private:
  IStreamInterface* inner_ = nullptr;
  uint32_t start_ = 0;
  uint32_t size_ = 0;
  uint32_t position_ = 0;  // within the window
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_WINDOW_ISTREAM_H_
