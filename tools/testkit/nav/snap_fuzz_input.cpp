/*
 * Builds inputs by appending. A SnapFuzzInput starts with mode byte 0, and each operation adds its
 * opcode and operands and returns the object, so a chain of calls gives the bytes in call order.
 * Trace stands apart and makes a whole odd-mode input at once.
 */
#include "tools/testkit/nav/snap_fuzz_input.h"

#include <algorithm>
#include <cstring>

namespace testkit {

namespace {

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

}  // namespace

void SnapFuzzInput::Put(uint64_t value, int bytes) {
  // Low byte first: Put(0x0102, 2) appends 02 01. Bits above the given width are dropped.
  for (int i = 0; i < bytes; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

SnapFuzzInput& SnapFuzzInput::Fix(const libqeld::nav::LocationData& fix) {
  bytes_.push_back(kFix);
  Put(static_cast<uint32_t>(fix.x), 4);
  Put(static_cast<uint32_t>(fix.y), 4);
  // The list's order is the layout. Seven floats, two coordinates and the timestamp make 28 + 8 +
  // 8 = 44 bytes, the opcode not counted.
  for (float v : {fix.horizontalAccuracy, fix.altitude, fix.verticalAccuracy, fix.speed, fix.courseOverGround,
                  fix.compassHeading, fix.compassAccuracy}) {
    Put(Bits(v), 4);
  }
  Put(fix.timestamp, 8);
  return *this;
}

SnapFuzzInput& SnapFuzzInput::Frame(uint64_t elapsed) {
  bytes_.push_back(kFrame);
  Put(elapsed, 8);
  return *this;
}

SnapFuzzInput& SnapFuzzInput::Do(Op op) {
  bytes_.push_back(op);
  return *this;
}

SnapFuzzInput& SnapFuzzInput::MapUnloaded(uint16_t map_id) {
  bytes_.push_back(kMapUnloaded);
  Put(map_id, 2);
  return *this;
}

std::vector<uint8_t> SnapFuzzInput::Trace(const std::string& text) {
  // Sized once and filled: GCC 12 takes an insert after a one-byte
  // initialiser for a write past that byte.
  std::vector<uint8_t> bytes(text.size() + 1);
  bytes[0] = 1;
  std::copy(text.begin(), text.end(), bytes.begin() + 1);
  return bytes;
}

}  // namespace testkit
