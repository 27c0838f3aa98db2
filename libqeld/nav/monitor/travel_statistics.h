// TravelStatistics: the guidance figures the navigation monitor updates every
// frame and the API sends to the client: distances and times to the
// destination and the next instruction, travelled distance and time, speed,
// legal speed limit, the next instruction, street names, lanes, the GPS-lost
// and tunnel flags, and the next instructions with their distances. -1 (or
// an empty text) marks an unknown value; GetAvailableFields reports the known
// ones with the bits that mark changed values.
//
// Owned by the navigation monitor; one thread at a time.
#ifndef LIBQELD_NAV_MONITOR_TRAVEL_STATISTICS_H_
#define LIBQELD_NAV_MONITOR_TRAVEL_STATISTICS_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace nav {
namespace monitor {

class TravelStatistics {
 public:
  // Field bits (also the proxy's change bits).
  static constexpr uint32_t kSpeed = 0x2;
  static constexpr uint32_t kTimeToDestination = 0x4;
  static constexpr uint32_t kDistanceToDestination = 0x8;
  static constexpr uint32_t kLegalSpeedLimit = 0x10;
  static constexpr uint32_t kCurrentStreetName = 0x20;
  static constexpr uint32_t kRouteInstruction = 0x100;
  static constexpr uint32_t kDistanceToInstruction = 0x200;
  static constexpr uint32_t kTimeToInstruction = 0x400;
  static constexpr uint32_t kDestinationStreetName = 0x1000;
  static constexpr uint32_t kLaneInfo = 0x2000;
  static constexpr uint32_t kTurnNumber = 0x4000;
  static constexpr uint32_t kTravelledDistance = 0x8000;
  static constexpr uint32_t kTravelledTime = 0x10000;
  // Change bits only: never reported as available.
  static constexpr uint32_t kTunnel = 0x200000;
  static constexpr uint32_t kGpsSignalLost = 0x400000;

  struct NextInstruction {
    float distance = 0.0f;  // metres from the current position
    libutils::VornString<> name;
  };
  using NextInstructionList = container::List<NextInstruction>;

  TravelStatistics();
  ~TravelStatistics() = default;
  TravelStatistics(const TravelStatistics&) = delete;
  TravelStatistics& operator=(const TravelStatistics&) = delete;

  // The next-instruction list's sentinel; kErrNoMemory.
  ErrorType Construct();
  // Every value unknown; the list and instructionVisibilityCount stay.
  void Reset();
  // ORs the bits of the known values into `mask`; the two street names
  // always count as known.
  void GetAvailableFields(uint32_t* mask) const;

  float distanceToDestination;
  float timeToDestination;
  float distanceToInstruction;
  float timeToInstruction;
  float travelledDistance;
  float travelledTime;
  float speed;
  float legalSpeedLimit;
  float routeInstructionPosition;
  bool gpsSignalLost;
  bool tunnel;
  int32_t turnNumber;
  libutils::VornString<> routeInstruction;
  libutils::VornString<> currentStreetName;
  libutils::VornString<> destinationStreetName;
  libutils::VornString<> laneInfo;
  uint32_t instructionVisibilityCount;
  NextInstructionList nextInstructions;
};

}  // namespace monitor
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_MONITOR_TRAVEL_STATISTICS_H_
