// Fuzz target: map geometry (outside input) through the drawing code.
// Input: byte 0 the operation (see Op), byte 1 a style byte (width, cap
// segments, pattern length, flags), byte 2 the geometry type (mod 6); the
// rest is points of three raw 32-bit values (floats, or integers for the map
// tessellator), so NaN, infinities, duplicates and huge values all arrive.
// Every operation must end in a result code, never a crash, an
// out-of-bounds access or an endless loop. Seeds come from the test kit's
// star polygons and simple walks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/engine_memory.h"
#include "libqeld/geometry/catmull_rom_spline.h"
#include "libqeld/graphics/glu_tessellator.h"
#include "libqeld/graphics/tessellator.h"
#include "libqeld/map/polygons/polygon.h"
#include "libqeld/math/aabb2d.h"
#include "platform/android/log_capture.h"

namespace {

using libqeld::graphics::GluTessellator;
using libqeld::graphics::Tessellator;
using Instance = libqeld::graphics::scene::GeometryInstance<float>;
using V3 = libqeld::math::Vector3D<float>;

// Turns each input into a path of points and runs one drawing operation over it. Path operations
// go through Tessellate into a geometry instance made for that run; polygons go through the GLU
// tessellator, which hands its primitives back to Receiver to be added to the same instance.
// Clipping and the spline only read the points as numbers. Tessellators are created on first use
// and kept for the process, so they are shared between inputs, and engine memory has to be started
// before any of this. Result codes are ignored: an input fails only by crashing, hanging or
// tripping a sanitizer.
constexpr size_t kPrefix = 3;
// Bounds the work of one run: 4096 points take 49152 bytes, and input beyond that is ignored.
constexpr uint32_t kMaxPoints = 4096;

// The order matters. Everything up to kInstruction is sent to Tessellate by a <= test, and the
// values are the first byte of the stored seeds, whose writer keeps its own count of 14. A first
// byte of 24 gives 24 % 14 = 10, kPolygon.
enum Op : uint8_t {
  kPath = 0,
  kFloatPath,
  kDisplacedPath,
  kGradientPath,
  kPathV2,
  kPattern,
  kDisplacedPattern,
  kDirections,
  kInstruction,
  kQuads,
  kPolygon,
  kConverters,
  kClipLine,
  kSpline,
  kOpCount
};

// A path filled from raw bytes, 12 per point. An incomplete last point is dropped, so 30 bytes
// give 2 points.
template <class T>
class InputPath : public libqeld::geometry::Path<T> {
 public:
  InputPath(const uint8_t* data, size_t size) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(size / 12, kMaxPoints));
    // Room for one point is requested even when there are none, so Construct is not called with 0.
    if (this->Construct(n == 0 ? 1 : n) != libqeld::kErrNone) return;
    for (uint32_t i = 0; i < n; ++i) {
      libqeld::geometry::Point3D<T> p;
      // Copied rather than read through a cast pointer, because the points start 3 bytes into the
      // input and may be misaligned.
      std::memcpy(&p, data + 12 * i, 12);
      this->AddPoint(p);
    }
  }
};

class Receiver : public GluTessellator::Interface {
 public:
  libqeld::ErrorType OnTrianglePrimitive(uint32_t& type, libqeld::geometry::Path<float>* primitive,
                                         uintptr_t) override {
    // Hand the primitive on as the area layer does.
    if (type == GluTessellator::kTriangleFan) {
      libqeld::graphics::ConvertTriangleFanToIndexedTriangles<float>(primitive, {1, 2, 3, 4}, instance);
    } else if (type == GluTessellator::kTriangleStrip) {
      libqeld::graphics::ConvertTriangleStripToIndexedTriangles<float>(primitive, {1, 2, 3, 4}, instance);
    } else {
      // Any type other than fan or strip is taken as separate triangles.
      libqeld::graphics::ConvertTrianglesToIndexedTriangles<float>(primitive, {1, 2, 3, 4}, instance);
    }
    return libqeld::kErrNone;
  }
  libqeld::ErrorType OnError(libqeld::ErrorType&, uintptr_t) override { return libqeld::kErrNone; }
  // Borrowed, not owned. It must be set before tessellation starts, since the callback passes it
  // straight to the converters.
  Instance* instance = nullptr;
};

// Types 0 and 1 get an index buffer argument, the other four do not. The caller owns the result
// and must release it; null means Construct failed and the instance has already been released.
Instance* MakeInstance(uint32_t type) {
  auto* instance = new Instance();
  const bool indexed = type == 0 || type == 1;
  const libqeld::ErrorType result =
      indexed ? instance->Construct(type, libqeld::graphics::kVertexTypeP3FC4BT2F, 64u, 192u)
              : instance->Construct(type, libqeld::graphics::kVertexTypeP3FC4BT2F, 64u);
  if (result != libqeld::kErrNone) {
    instance->Release();
    return nullptr;
  }
  return instance;
}

// Each T has its own static tessellator. Only kPath arrives with int32_t; the other operations use
// float.
template <class T>
void Tessellate(Op op, uint8_t style_byte, Instance* instance, const InputPath<T>& path) {
  static Tessellator<T>* tessellator = [] {
    auto* t = new Tessellator<T>();
    t->Construct();
    return t;
  }();
  typename Tessellator<T>::Style style;
  // Widths run from 0 to 15.5 in steps of 0.5: a style byte of 45 gives 45 % 32 = 13, so 6.5.
  style.width = static_cast<float>(style_byte % 32) * 0.5f;
  style.offset = V3(static_cast<float>(style_byte), -3, 0);
  // Ranges over 0 to 6, so patterns of zero length occur, and the displacement length - 3 covers
  // -3 to 3.
  const float length = static_cast<float>(style_byte % 7);
  switch (op) {
    case kPath:
    case kFloatPath:
      tessellator->TessellatePath(&path, instance, style);
      break;
    case kDisplacedPath:
      tessellator->TessellatePath(&path, instance, style, length - 3);
      break;
    case kGradientPath:
      tessellator->TessellateGradientPath(&path, instance, style);
      break;
    case kPathV2:
      tessellator->TessellatePathV2(&path, instance, style, style_byte);
      break;
    case kPattern:
      tessellator->TessellatePattern(&path, instance, style, length);
      break;
    case kDisplacedPattern:
      tessellator->TessellateDisplacedPattern(&path, instance, style, length, length - 3);
      break;
    case kDirections:
      tessellator->TessellateDirections(&path, (style_byte & 1) != 0, instance, style);
      break;
    case kInstruction:
      tessellator->TessellateInstruction(&path, instance, style);
      break;
    default:
      break;
  }
}

// An index past the end yields a default vector, so operations that need fixed points also run on
// short inputs.
V3 PointOf(const InputPath<float>& path, uint32_t i) {
  if (i >= path.GetPointCount()) return V3();
  const auto& p = path.GetPoint(i);
  return V3(p.x, p.y, p.z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::StartEngineMemory();
  if (!started || size < kPrefix) return 0;
  platform::android::LogCapture quiet;
  const Op op = static_cast<Op>(data[0] % kOpCount);
  const uint8_t style_byte = data[1];
  const uint32_t type = data[2] % 6;
  const uint8_t* points = data + kPrefix;
  const size_t points_size = size - kPrefix;
  // The polygon and converter operations produce indexed triangles, so they get type 0, which has
  // indices, whatever the input's type byte says.
  Instance* instance = MakeInstance(op == kPolygon || op == kConverters ? 0 : type);
  if (instance == nullptr) return 0;
  const InputPath<float> float_path(points, points_size);
  if (op == kPath) {
    // The same bytes read as integers: the float 1.0 would arrive here as 1065353216.
    const InputPath<int32_t> int_path(points, points_size);
    Tessellate(op, style_byte, instance, int_path);
  } else if (op <= kInstruction) {
    Tessellate(op, style_byte, instance, float_path);
  } else if (op == kQuads) {
    // Separate from the tessellator inside Tessellate, so the texture coordinates set below are
    // not set on the one the path operations use.
    static Tessellator<float>* quads = [] {
      auto* t = new Tessellator<float>();
      t->Construct();
      return t;
    }();
    Tessellator<float>::Style style;
    style.width = static_cast<float>(style_byte);
    quads->SetTextureCoordinates(0, 0, 1, 1);
    quads->TessellateLabel(PointOf(float_path, 0), PointOf(float_path, 1), instance, style);
    quads->TessellateLabelLL(PointOf(float_path, 0), PointOf(float_path, 1), instance, style);
    quads->TessellateInstructionArrow(PointOf(float_path, 0), PointOf(float_path, 1), instance, style);
  } else if (op == kPolygon) {
    static GluTessellator* glu = [] {
      auto* t = new GluTessellator();
      t->Construct();
      return t;
    }();
    // Rings of 3 + (style_byte % 16) points, the last takes the rest.
    libqeld::map::polygons::Polygon polygon;
    // Ring ends are running point counts. With 40 points and a style byte of 13, ring is 16, the
    // capacity is 40 / 16 + 1 = 3 and the ends are 16, 32 and 40. With no points, one empty ring
    // is stored.
    const uint32_t n = float_path.GetPointCount();
    const uint32_t ring = 3 + style_byte % 16;
    if (polygon.Construct(n / ring + 1, n == 0 ? 1 : n) == libqeld::kErrNone) {
      for (uint32_t i = 0; i < n; ++i) polygon.AddPoint(float_path.GetPoint(i));
      for (uint32_t end = ring; polygon.ringCount < polygon.ringCapacity; end += ring) {
        polygon.ringEnds[polygon.ringCount++] = end < n ? end : n;
        if (end >= n) break;
      }
      Receiver receiver;
      receiver.instance = instance;
      glu->TessellatePolygon(&receiver, polygon, 0);
    }
  } else if (op == kConverters) {
    const libqeld::graphics::Color color = {1, 2, 3, 4};
    libqeld::graphics::ConvertTrianglesToIndexedTriangles<float>(&float_path, color, instance);
    libqeld::graphics::ConvertTriangleFanToIndexedTriangles<float>(&float_path, color, instance);
    libqeld::graphics::ConvertTriangleStripToIndexedTriangles<float>(&float_path, color, instance);
    const InputPath<int32_t> int_path(points, points_size);
    libqeld::graphics::ConvertTrianglesToIndexedTriangles<int32_t>(&int_path, color, instance);
  } else if (op == kClipLine) {
    // Three points supply one box and one line, using eight of their nine numbers; leftover points
    // are skipped. The box corners are not sorted, so inverted boxes occur.
    for (uint32_t i = 0; i + 2 < float_path.GetPointCount(); i += 3) {
      const V3 a = PointOf(float_path, i);
      const V3 b = PointOf(float_path, i + 1);
      const V3 c = PointOf(float_path, i + 2);
      libqeld::math::Aabb2D<float> box(a.x, a.y, a.z, b.x);
      float sx = b.y, sy = b.z, ex = c.x, ey = c.y;
      box.ClipLine(&sx, &sy, &ex, &ey);
    }
  } else if (op == kSpline) {
    libqeld::geometry::CatmullRomSpline spline;
    for (uint32_t i = 0; i < float_path.GetPointCount(); ++i) spline.AddPoint(PointOf(float_path, i));
    V3 out;
    // Covers both ends and the middle of 0 to 1, values outside it and non-finite ones; the call
    // after the loop adds a value chosen by the input.
    for (float lk : {0.0f, 0.5f, 1.0f, -1.0f, 2.0f, NAN, INFINITY}) spline.GetInterpolatedPoint(lk, &out);
    spline.GetInterpolatedPoint(PointOf(float_path, 0).x, &out);
  }
  // No branch above returns early, so every instance made is released here.
  instance->Release();
  return 0;
}
