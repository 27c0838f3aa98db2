// Route request supplier fakes: an itinerary and a location that answer what
// the test sets, as the API route object and the navigation monitor would,
// and count how often each is asked. Unset values answer kErrNotFound (a
// missing direction with both components 0x7FFFFFFF, as the monitor does).
// Guarded by a mutex: the calculation's thread asks while the test sets.
#ifndef TOOLS_TESTKIT_NAV_SUPPLIER_FAKES_H_
#define TOOLS_TESTKIT_NAV_SUPPLIER_FAKES_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "libqeld/map/snap_candidate.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/nav/snap/snap.h"

namespace testkit {

class FakeItinerarySupplier : public libqeld::nav::ItinerarySupplierInterface {
 public:
  FakeItinerarySupplier& Origin(int32_t x, int32_t y);
  FakeItinerarySupplier& Destination(int32_t x, int32_t y);
  // The profile's mode text ("Fastest", "shortest", ...); others give
  // kErrNotFound.
  FakeItinerarySupplier& ProfileText(const std::string& text);
  FakeItinerarySupplier& AvoidFlags(uint8_t flags);
  FakeItinerarySupplier& Synchronous(bool synchronous);
  // Waypoints given as graph nodes (the route search's PrepareTest).
  FakeItinerarySupplier& TestMode(bool test_mode);

  libqeld::ErrorType GetOrigin(libqeld::nav::SupplierPosition* out) override;
  libqeld::ErrorType GetDestination(libqeld::nav::SupplierPosition* out) override;
  libqeld::ErrorType GetProfile(int32_t* out) override;
  libqeld::ErrorType GetAvoidFlags(uint8_t* out) override;
  bool IsSynchronous() override;
  bool IsTestMode() override;

  int Calls(const std::string& operation);

 private:
  void Count(const char* operation) { ++calls_[operation]; }

  std::mutex mutex_;
  bool test_mode_ = false;
  std::optional<libqeld::nav::SupplierPosition> origin_;
  std::optional<libqeld::nav::SupplierPosition> destination_;
  std::string profile_ = "Fastest";
  uint8_t avoid_ = 0;
  bool synchronous_ = false;
  std::map<std::string, int> calls_;
};

class FakeLocationSupplier : public libqeld::nav::LocationDataSupplierInterface {
 public:
  FakeLocationSupplier& Direction(float east, float north);
  FakeLocationSupplier& NoDirection();
  FakeLocationSupplier& Heading(float degrees);
  FakeLocationSupplier& Speed(float metres_per_second);
  FakeLocationSupplier& Position(int32_t x, int32_t y, int32_t z = 0);
  FakeLocationSupplier& NoPosition();
  // A copy of `road` is handed out; kErrNoMemory when it cannot be made.
  libqeld::ErrorType SnappedRoad(const libqeld::map::SnapCandidate& road, bool forward);
  FakeLocationSupplier& SnappedToRoute(bool snapped);
  FakeLocationSupplier& SnappedToRoad(bool snapped);

  libqeld::ErrorType GetDirectionVector(float out[3]) override;
  libqeld::ErrorType GetHeading(float* out) override;
  libqeld::ErrorType GetSpeed(float* out) override;
  libqeld::ErrorType GetPosition(int32_t out[3]) override;
  libqeld::ErrorType GetActiveSnappedRoad(libqeld::map::SnapCandidate* out, bool* forward) override;
  bool IsSnappedToRoute() override;
  bool IsSnappedToRoad() override;

  int Calls(const std::string& operation);

 private:
  void Count(const char* operation) { ++calls_[operation]; }

  std::mutex mutex_;
  std::optional<std::pair<float, float>> direction_;
  std::optional<float> heading_;
  float speed_ = 0.0f;
  std::optional<libqeld::nav::SupplierPosition> position_;
  libqeld::map::SnapCandidate road_;
  bool has_road_ = false;
  bool forward_ = true;
  bool on_route_ = false;
  bool on_road_ = false;
  std::map<std::string, int> calls_;
};

// The location supplier over a snap engine's queries, as the navigation
// monitor answers them: `out` (a fresh fake) takes the engine's position,
// direction of travel, speed, active road and whether it is on the route
// and on a road. Call it on the thread that pumps the engine's frames; the
// route calculation's thread then reads only the fake, never the engine
// while a frame changes it. kErrNoMemory when the road cannot be copied.
libqeld::ErrorType FillFromSnapEngine(const libqeld::nav::snap::SnapEngine& engine, FakeLocationSupplier* out);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_NAV_SUPPLIER_FAKES_H_
