// Material<float>: a shared record of four RGBA colours and two numbers that
// visual nodes may point to (the drawing path does not read it), stored in
// data streams and shared by the material manager. Serialised through the
// standard coder: each colour as one 32-bit value red << 24 | green << 16 |
// blue << 8 | alpha (little-endian, so the stream holds alpha, blue, green,
// red), then the two floats.
//
// Reference counted (the manager's Load takes the references); any thread
// may hold one, the manager runs on the GL thread.
#ifndef LIBQELD_GRAPHICS_SCENE_MATERIAL_H_
#define LIBQELD_GRAPHICS_SCENE_MATERIAL_H_

#include <cstdint>

#include "libqeld/base/rc_base.h"
#include "libqeld/graphics/color.h"
#include "libqeld/io/serializable_interface.h"

namespace libqeld {
namespace graphics {
namespace scene {

template <class T>
class Material;

template <>
class Material<float> : public base::RcBase<true>, public io::SerializableInterface {
 public:
  static constexpr int kColorCount = 4;

  Material() = default;
  ~Material() override = default;

  ErrorType Serialize(io::OStreamInterface* out) override;
  // Reads the six values in order; the first failure keeps the remaining
  // fields as they were.
  ErrorType Deserialize(io::IStreamInterface* in) override;

  const Color& GetColor(int index) const { return colors_[index]; }
  void SetColor(int index, const Color& color) { colors_[index] = color; }
  float GetFirst() const { return first_; }
  void SetFirst(float value) { first_ = value; }
  float GetSecond() const { return second_; }
  void SetSecond(float value) { second_ = value; }

  // Where the material manager read it (its map key).
  void SetStoredAt(uintptr_t stream, uint32_t offset) {
    stored_stream_ = stream;
    stored_offset_ = offset;
  }
  uintptr_t GetStoredStream() const { return stored_stream_; }
  uint32_t GetStoredOffset() const { return stored_offset_; }

  bool operator==(const Material& other) const;
  bool operator!=(const Material& other) const { return !(*this == other); }

 private:
  Color colors_[kColorCount] = {{0, 0, 0, 255}, {51, 51, 51, 255}, {204, 204, 204, 255}, {255, 255, 255, 255}};
  float first_ = 25.6f;
  float second_ = 0.0f;
  uintptr_t stored_stream_ = 0;
  uint32_t stored_offset_ = 0x7FFFFFFF;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_MATERIAL_H_
