// VectorOStream: an output stream that collects what is written in a vector,
// for tests of writers (no seeking back).
#ifndef TESTS_LIBQELD_IO_VECTOR_OSTREAM_H_
#define TESTS_LIBQELD_IO_VECTOR_OSTREAM_H_

#include <cstdint>
#include <vector>

#include "libqeld/io/ostream_interface.h"

namespace libqeld {
namespace io {
namespace testing {

class VectorOStream : public OStreamInterface {
 public:
  ErrorType Reserved() override { return kErrNotSupported; }
  ErrorType WriteByte(uint8_t byte) override {
    bytes.push_back(byte);
    return kErrNone;
  }
  ErrorType Skip(const uint32_t& count) override {
    bytes.resize(bytes.size() + count);
    return kErrNone;
  }
  ErrorType WriteBytes(const uint8_t* data, const uint32_t& count, uint32_t* written) override {
    bytes.insert(bytes.end(), data, data + count);
    if (written != nullptr) *written = count;
    return kErrNone;
  }
  ErrorType Seek(const uint32_t&) override { return kErrNotSupported; }
  ErrorType Tell(uint32_t* position) override {
    *position = static_cast<uint32_t>(bytes.size());
    return kErrNone;
  }
  ErrorType Size(uint32_t* size) override { return Tell(size); }

  std::vector<uint8_t> bytes;
};

// SeekableVectorOStream: the same, but Seek moves the write position inside
// what was written (or to its end), so writers that patch a field afterwards
// can be tested.
class SeekableVectorOStream : public OStreamInterface {
 public:
  ErrorType Reserved() override { return kErrNotSupported; }
  ErrorType WriteByte(uint8_t byte) override { return WriteBytes(&byte, 1, nullptr); }
  ErrorType Skip(const uint32_t& count) override {
    position_ += count;
    if (bytes.size() < position_) bytes.resize(position_);
    return kErrNone;
  }
  ErrorType WriteBytes(const uint8_t* data, const uint32_t& count, uint32_t* written) override {
    if (bytes.size() < position_ + count) bytes.resize(position_ + count);
    for (uint32_t i = 0; i < count; ++i) bytes[position_ + i] = data[i];
    position_ += count;
    if (written != nullptr) *written = count;
    return kErrNone;
  }
  ErrorType Seek(const uint32_t& position) override {
    if (position > bytes.size()) return kErrArgument;
    position_ = position;
    return kErrNone;
  }
  ErrorType Tell(uint32_t* position) override {
    *position = position_;
    return kErrNone;
  }
  ErrorType Size(uint32_t* size) override {
    *size = static_cast<uint32_t>(bytes.size());
    return kErrNone;
  }

  std::vector<uint8_t> bytes;

 private:
  uint32_t position_ = 0;
};

}  // namespace testing
}  // namespace io
}  // namespace libqeld

#endif  // TESTS_LIBQELD_IO_VECTOR_OSTREAM_H_
