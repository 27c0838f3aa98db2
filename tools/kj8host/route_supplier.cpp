/*
 * Answers the route calculation's questions about the trip and the vehicle, and prints its
 * progress. The setters, or TakeFrom with one reading of the snap engine, fill the vehicle's
 * fields, and the getters hand them out under the same mutex. Each call locks for itself, so a
 * reader can meet a new position beside an older direction. The proxy's Construct makes the queue
 * and has to succeed before notifications go through it.
 */
#include "tools/kj8host/route_supplier.h"

#include <cstdio>
#include <cstring>

namespace kj8host {

using libqeld::ErrorType;
using libqeld::kErrNone;
using libqeld::kErrNotFound;

Itinerary::Itinerary(const libqeld::nav::SupplierPosition& origin,
                     const libqeld::nav::SupplierPosition& destination, int32_t profile, uint8_t avoid)
    : origin_(origin), destination_(destination), profile_(profile), avoid_(avoid) {}

ErrorType Itinerary::GetOrigin(libqeld::nav::SupplierPosition* out) {
  *out = origin_;
  return kErrNone;
}

ErrorType Itinerary::GetDestination(libqeld::nav::SupplierPosition* out) {
  *out = destination_;
  return kErrNone;
}

ErrorType Itinerary::GetProfile(int32_t* out) {
  // Zero means no profile is known; `out` is then left unwritten, so callers must look at the
  // result first.
  if (profile_ == 0) return kErrNotFound;
  *out = profile_;
  return kErrNone;
}

ErrorType Itinerary::GetAvoidFlags(uint8_t* out) {
  *out = avoid_;
  return kErrNone;
}

void Vehicle::SetPosition(int32_t x, int32_t y) {
  std::lock_guard<std::mutex> hold(mutex_);
  has_position_ = true;
  x_ = x;
  y_ = y;
}

void Vehicle::SetDirection(float east, float north) {
  std::lock_guard<std::mutex> hold(mutex_);
  has_direction_ = true;
  east_ = east;
  north_ = north;
}

void Vehicle::SetSpeed(float metres_per_second) {
  std::lock_guard<std::mutex> hold(mutex_);
  speed_ = metres_per_second;
}

void Vehicle::SetSnapped(bool to_route, bool to_road) {
  std::lock_guard<std::mutex> hold(mutex_);
  on_route_ = to_route;
  on_road_ = to_road;
}

// A failed copy clears has_road_, so GetActiveSnappedRoad does not hand out a partly copied road.
ErrorType Vehicle::SetRoad(const libqeld::map::SnapCandidate& road, bool forward) {
  std::lock_guard<std::mutex> hold(mutex_);
  const ErrorType error = road_.DeepCopy(road);
  has_road_ = error == kErrNone;
  forward_ = forward;
  return error;
}

// Takes no lock here: each setter locks mutex_, which is not recursive, so holding it across these
// calls would deadlock.
ErrorType Vehicle::TakeFrom(const libqeld::nav::snap::SnapEngine& engine) {
  const libqeld::nav::snap::MotionData& motion = engine.GetMotion();
  if (motion.IsValid()) SetPosition(motion.x, motion.y);
  if (motion.hasDirection) SetDirection(motion.direction[0], motion.direction[1]);
  float speed = 0.0f;
  if (engine.GetSpeed(&speed) == kErrNone) SetSpeed(speed);
  SetSnapped(engine.IsOnRoute(), engine.IsSnappedToRoad());
  libqeld::map::SnapCandidate road;
  bool along = true;
  // Being off any road is a normal state, not an error.
  if (engine.GetActiveSnappedRoad(&road, &along) != kErrNone || !road.edge) return kErrNone;
  return SetRoad(road, along);
}

ErrorType Vehicle::GetDirectionVector(float out[3]) {
  std::lock_guard<std::mutex> hold(mutex_);
  out[2] = 0.0f;
  if (!has_direction_) {
    // No direction: both components hold the bits 0x7FFFFFFF.
    const uint32_t bits = 0x7FFFFFFFu;
    // The pattern is a NaN. Copying the bits keeps it exact, where assigning the integer would
    // convert it to about 2.1e9.
    std::memcpy(&out[0], &bits, sizeof(float));
    std::memcpy(&out[1], &bits, sizeof(float));
    return kErrNotFound;
  }
  out[0] = east_;
  out[1] = north_;
  return kErrNone;
}

ErrorType Vehicle::GetHeading(float*) {
  // The tools give the direction of travel as its vector alone.
  return kErrNotFound;
}

// Answers 0 until a speed is set, unlike position and direction, which report kErrNotFound.
ErrorType Vehicle::GetSpeed(float* out) {
  std::lock_guard<std::mutex> hold(mutex_);
  *out = speed_;
  return kErrNone;
}

ErrorType Vehicle::GetPosition(int32_t out[3]) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!has_position_) return kErrNotFound;
  out[0] = x_;
  out[1] = y_;
  out[2] = 0;
  return kErrNone;
}

ErrorType Vehicle::GetActiveSnappedRoad(libqeld::map::SnapCandidate* out, bool* forward) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!has_road_) return kErrNotFound;
  // Copied under the lock, so SetRoad cannot change road_ halfway through; `forward` is written
  // only when the copy succeeds.
  const ErrorType error = out->DeepCopy(road_);
  if (error == kErrNone) *forward = forward_;
  return error;
}

bool Vehicle::IsSnappedToRoute() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++route_questions_;
  return on_route_;
}

bool Vehicle::IsSnappedToRoad() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++road_questions_;
  return on_road_;
}

int Vehicle::RoadQuestions() {
  std::lock_guard<std::mutex> hold(mutex_);
  return road_questions_;
}

int Vehicle::RouteQuestions() {
  std::lock_guard<std::mutex> hold(mutex_);
  return route_questions_;
}

// Clears the queue while last_ still exists; members are destroyed in reverse order, last_ before
// queue_.
RouteProxy::~RouteProxy() { queue_.Clear(); }

ErrorType RouteProxy::Construct() { return queue_.Construct(); }

ErrorType RouteProxy::OnWorkerNotification(libqeld::nav::Worker* worker, libqeld::nav::WorkerNotificationType type) {
  if (type != libqeld::nav::kWorkerNotificationProgress) return kErrNone;
  // Progress is read at delivery, not when queued, so the worker must still exist, and several
  // queued notifications can yield the same line.
  const libqeld::nav::WorkerProgress progress = worker->GetProgress();
  const std::string line = std::string(progress.name.GetText()) + " " + std::to_string(progress.GetPercent()) + " %";
  // Only the previous line is compared: 40, 40, 41 under one name prints two lines, 40, 41, 40
  // prints three.
  if (line != last_) {
    std::printf("progress: %s\n", line.c_str());
    last_ = line;
  }
  return kErrNone;
}

}  // namespace kj8host
