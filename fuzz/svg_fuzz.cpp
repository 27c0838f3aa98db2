// Fuzz target: a vector graphic in the engine's binary format read from
// arbitrary bytes, then moved, scaled, measured, searched, written again and
// drawn into a 64 x 64 raster target. Every call must end in a result, never
// a crash, an undefined conversion, an out-of-bounds access or a leak. The
// seeds are graphics written by the test kit's writer and its SVG converter.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/engine_memory.h"
#include "libqeld/geometry/svg.h"
#include "libqeld/graphics/render_target_2d.h"
#include "libqeld/graphics/text/font_server.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/io/ostream_interface.h"

namespace {

// A growable output stream that can seek back inside what it wrote.
class BufferOStream : public libqeld::io::OStreamInterface {
 public:
  libqeld::ErrorType Reserved() override { return libqeld::kErrNotSupported; }
  libqeld::ErrorType WriteByte(uint8_t byte) override { return WriteBytes(&byte, 1, nullptr); }
  libqeld::ErrorType Skip(const uint32_t& count) override {
    position_ += count;
    if (bytes_.size() < position_) bytes_.resize(position_);
    return libqeld::kErrNone;
  }
  libqeld::ErrorType WriteBytes(const uint8_t* data, const uint32_t& count, uint32_t* written) override {
    if (bytes_.size() < position_ + count) bytes_.resize(position_ + count);
    for (uint32_t i = 0; i < count; ++i) bytes_[position_ + i] = data[i];
    position_ += count;
    if (written != nullptr) *written = count;
    return libqeld::kErrNone;
  }
  libqeld::ErrorType Seek(const uint32_t& position) override {
    if (position > bytes_.size()) return libqeld::kErrArgument;
    position_ = position;
    return libqeld::kErrNone;
  }
  libqeld::ErrorType Tell(uint32_t* position) override {
    *position = position_;
    return libqeld::kErrNone;
  }
  libqeld::ErrorType Size(uint32_t* size) override {
    *size = static_cast<uint32_t>(bytes_.size());
    return libqeld::kErrNone;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t position_ = 0;
};

bool Start() {
  if (!fuzz::StartEngineMemory()) return false;
  libqeld::graphics::text::FontServer* server = libqeld::graphics::text::FontServer::GetInstance();
  return server != nullptr && server->Construct() == libqeld::kErrNone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  if (!started || size == 0 || size > (1u << 20)) return 0;
  libqeld::io::MemoryIStream in;
  if (in.Construct(data, static_cast<uint32_t>(size)) != libqeld::kErrNone) return 0;
  libqeld::geometry::Svg svg;
  if (svg.Deserialize(&in) != libqeld::kErrNone) return 0;
  svg.Translate(libqeld::math::Vector2D<float>(1.5f, -2.0f));
  svg.Scale(libqeld::math::Vector2D<float>(0.75f, 1.25f));
  svg.GetBoundingBox();
  svg.FindTextBox("TEXTBOX");
  BufferOStream out;
  svg.Serialize(&out);
  libqeld::graphics::RenderTarget2D target;
  if (target.Construct() != libqeld::kErrNone || target.Resize(64, 64) != libqeld::kErrNone) return 0;
  target.DrawSvg(&svg, libqeld::graphics::RenderTarget2D::Rect{0, 0, 64, 64});
  return 0;
}
