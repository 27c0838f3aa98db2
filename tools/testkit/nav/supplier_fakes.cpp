/*
 * Holds the answers a route calculation asks for and hands them out under a mutex, so a setter on
 * one thread and a query on another never overlap. Each query first adds to the count kept under
 * its own name, so failed queries count too, and then answers from the stored value. Most setters
 * return the fake for chaining; SnappedRoad returns an error instead, because it copies a road.
 * FillFromSnapEngine uses those same public setters to carry an engine's state over.
 */
#include "tools/testkit/nav/supplier_fakes.h"

#include <strings.h>

#include <cstring>

namespace testkit {

using libqeld::ErrorType;
using libqeld::kErrNone;
using libqeld::kErrNotFound;
using libqeld::nav::SupplierPosition;

namespace {

// The candidate's values, and a copy of its edge when it has one (a deep
// copy would make an empty edge for a candidate without one).
ErrorType CopyRoad(const libqeld::map::SnapCandidate& from, libqeld::map::SnapCandidate* to) {
  if (from.edge) return to->DeepCopy(from);
  // Without the reset, an edge left in `to` by an earlier copy would stay beside the new values.
  to->Reset();
  to->squaredDistance = from.squaredDistance;
  to->segmentIndex = from.segmentIndex;
  to->snapPoint = from.snapPoint;
  to->mapId = from.mapId;
  return kErrNone;
}

SupplierPosition At(int32_t x, int32_t y, int32_t z = 0) {
  SupplierPosition position;
  position.x = x;
  position.y = y;
  position.z = z;
  return position;
}

// The pattern has all exponent bits and a nonzero fraction, so it is a NaN: comparing it with ==
// fails even against itself. It is built from bits to get this exact payload.
float NoValue() {
  const uint32_t bits = 0x7FFFFFFFu;
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace

FakeItinerarySupplier& FakeItinerarySupplier::Origin(int32_t x, int32_t y) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The height is left out, so At makes it 0.
  origin_ = At(x, y);
  return *this;
}

FakeItinerarySupplier& FakeItinerarySupplier::Destination(int32_t x, int32_t y) {
  std::lock_guard<std::mutex> hold(mutex_);
  destination_ = At(x, y);
  return *this;
}

FakeItinerarySupplier& FakeItinerarySupplier::ProfileText(const std::string& text) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Any text is accepted here; it is matched only when GetProfile is called.
  profile_ = text;
  return *this;
}

FakeItinerarySupplier& FakeItinerarySupplier::AvoidFlags(uint8_t flags) {
  std::lock_guard<std::mutex> hold(mutex_);
  avoid_ = flags;
  return *this;
}

FakeItinerarySupplier& FakeItinerarySupplier::Synchronous(bool synchronous) {
  std::lock_guard<std::mutex> hold(mutex_);
  synchronous_ = synchronous;
  return *this;
}

FakeItinerarySupplier& FakeItinerarySupplier::TestMode(bool test_mode) {
  std::lock_guard<std::mutex> hold(mutex_);
  test_mode_ = test_mode;
  return *this;
}

ErrorType FakeItinerarySupplier::GetOrigin(SupplierPosition* out) {
  std::lock_guard<std::mutex> hold(mutex_);
  Count("GetOrigin");
  // A missing origin leaves `out` untouched, so the caller must look at the result first.
  if (!origin_) return kErrNotFound;
  *out = *origin_;
  return kErrNone;
}

ErrorType FakeItinerarySupplier::GetDestination(SupplierPosition* out) {
  std::lock_guard<std::mutex> hold(mutex_);
  Count("GetDestination");
  if (!destination_) return kErrNotFound;
  *out = *destination_;
  return kErrNone;
}

ErrorType FakeItinerarySupplier::GetProfile(int32_t* out) {
  std::lock_guard<std::mutex> hold(mutex_);
  Count("GetProfile");
  // The place in this table gives the profile number, so the order must stay: "shortest" matches
  // index 1 whatever its case and answers 2. An unknown text leaves `out` as it was.
  const char* const kTexts[] = {"Fastest", "Shortest", "Pedestrian"};
  for (int32_t i = 0; i < 3; ++i) {
    if (strcasecmp(profile_.c_str(), kTexts[i]) == 0) {
      *out = i + 1;
      return kErrNone;
    }
  }
  return kErrNotFound;
}

ErrorType FakeItinerarySupplier::GetAvoidFlags(uint8_t* out) {
  std::lock_guard<std::mutex> hold(mutex_);
  Count("GetAvoidFlags");
  *out = avoid_;
  return kErrNone;
}

bool FakeItinerarySupplier::IsSynchronous() {
  std::lock_guard<std::mutex> hold(mutex_);
  Count("IsSynchronous");
  return synchronous_;
}

bool FakeItinerarySupplier::IsTestMode() {
  std::lock_guard<std::mutex> hold(mutex_);
  Count("IsTestMode");
  return test_mode_;
}

int FakeItinerarySupplier::Calls(const std::string& operation) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The name must match the method's exactly, as in "GetOrigin". A name not yet counted reads 0,
  // and the lookup adds it to the map, so this read needs the lock as well.
  return calls_[operation];
}

FakeLocationSupplier& FakeLocationSupplier::Direction(float east, float north) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Kept as given, without scaling to unit length.
  direction_ = std::make_pair(east, north);
  return *this;
}

FakeLocationSupplier& FakeLocationSupplier::NoDirection() {
  std::lock_guard<std::mutex> hold(mutex_);
  direction_.reset();
  return *this;
}

FakeLocationSupplier& FakeLocationSupplier::Heading(float degrees) {
  std::lock_guard<std::mutex> hold(mutex_);
  heading_ = degrees;
  return *this;
}

FakeLocationSupplier& FakeLocationSupplier::Speed(float metres_per_second) {
  std::lock_guard<std::mutex> hold(mutex_);
  speed_ = metres_per_second;
  return *this;
}

FakeLocationSupplier& FakeLocationSupplier::Position(int32_t x, int32_t y, int32_t z) {
  std::lock_guard<std::mutex> hold(mutex_);
  position_ = At(x, y, z);
  return *this;
}

FakeLocationSupplier& FakeLocationSupplier::NoPosition() {
  std::lock_guard<std::mutex> hold(mutex_);
  position_.reset();
  return *this;
}

ErrorType FakeLocationSupplier::SnappedRoad(const libqeld::map::SnapCandidate& road, bool forward) {
  std::lock_guard<std::mutex> hold(mutex_);
  const ErrorType error = CopyRoad(road, &road_);
  // A failed copy also withdraws the road set before it, so GetActiveSnappedRoad answers
  // kErrNotFound and never gives out a partly copied one. The flag behind IsSnappedToRoad is
  // separate and must be set by itself.
  has_road_ = error == kErrNone;
  forward_ = forward;
  return error;
}

FakeLocationSupplier& FakeLocationSupplier::SnappedToRoute(bool snapped) {
  std::lock_guard<std::mutex> hold(mutex_);
  on_route_ = snapped;
  return *this;
}

FakeLocationSupplier& FakeLocationSupplier::SnappedToRoad(bool snapped) {
  std::lock_guard<std::mutex> hold(mutex_);
  on_road_ = snapped;
  return *this;
}

ErrorType FakeLocationSupplier::GetDirectionVector(float out[3]) {
  std::lock_guard<std::mutex> hold(mutex_);
  Count("GetDirectionVector");
  // Written before the check, so all three components are set even when the direction is missing,
  // unlike the other getters, which leave their output alone on kErrNotFound.
  out[2] = 0.0f;
  if (!direction_) {
    out[0] = NoValue();
    out[1] = NoValue();
    return kErrNotFound;
  }
  out[0] = direction_->first;
  out[1] = direction_->second;
  return kErrNone;
}

ErrorType FakeLocationSupplier::GetHeading(float* out) {
  std::lock_guard<std::mutex> hold(mutex_);
  Count("GetHeading");
  if (!heading_) return kErrNotFound;
  *out = *heading_;
  return kErrNone;
}

// Speed has no unset state: it answers 0 until a value is given.
ErrorType FakeLocationSupplier::GetSpeed(float* out) {
  std::lock_guard<std::mutex> hold(mutex_);
  Count("GetSpeed");
  *out = speed_;
  return kErrNone;
}

ErrorType FakeLocationSupplier::GetPosition(int32_t out[3]) {
  std::lock_guard<std::mutex> hold(mutex_);
  Count("GetPosition");
  if (!position_) return kErrNotFound;
  out[0] = position_->x;
  out[1] = position_->y;
  out[2] = position_->z;
  return kErrNone;
}

ErrorType FakeLocationSupplier::GetActiveSnappedRoad(libqeld::map::SnapCandidate* out, bool* forward) {
  std::lock_guard<std::mutex> hold(mutex_);
  Count("GetActiveSnappedRoad");
  if (!has_road_) return kErrNotFound;
  // The copy is made under the lock, so a later SnappedRoad cannot change the source halfway
  // through. `forward` is written only after the copy succeeds.
  const ErrorType error = CopyRoad(road_, out);
  if (error != kErrNone) return error;
  *forward = forward_;
  return kErrNone;
}

bool FakeLocationSupplier::IsSnappedToRoute() {
  std::lock_guard<std::mutex> hold(mutex_);
  Count("IsSnappedToRoute");
  return on_route_;
}

bool FakeLocationSupplier::IsSnappedToRoad() {
  std::lock_guard<std::mutex> hold(mutex_);
  Count("IsSnappedToRoad");
  return on_road_;
}

int FakeLocationSupplier::Calls(const std::string& operation) {
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_[operation];
}

// Each setter locks on its own, so the fill is not one atomic step: finish it before another
// thread starts asking. The heading is not carried over, so a fresh fake keeps answering
// kErrNotFound for it.
ErrorType FillFromSnapEngine(const libqeld::nav::snap::SnapEngine& engine, FakeLocationSupplier* out) {
  const libqeld::nav::snap::MotionData& motion = engine.GetMotion();
  if (motion.IsValid()) {
    out->Position(motion.x, motion.y);
  } else {
    out->NoPosition();
  }
  if (motion.hasDirection) {
    out->Direction(motion.direction[0], motion.direction[1]);
  } else {
    out->NoDirection();
  }
  float speed = 0.0f;
  // When the engine has no speed the fake keeps its own, which is 0 for a fresh one.
  if (engine.GetSpeed(&speed) == kErrNone) out->Speed(speed);
  out->SnappedToRoute(engine.IsOnRoute()).SnappedToRoad(engine.IsSnappedToRoad());
  libqeld::map::SnapCandidate road;
  bool along = true;
  // Having no active road, or one without an edge, is a normal result and not an error.
  // SnappedRoad is then not called, so a road already in the fake would remain; this is why `out`
  // should be fresh.
  if (engine.GetActiveSnappedRoad(&road, &along) != kErrNone || !road.edge) return kErrNone;
  return out->SnappedRoad(road, along);
}

}  // namespace testkit
