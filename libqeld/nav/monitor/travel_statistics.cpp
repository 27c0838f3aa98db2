/*
 * Holds the figures of a trip in progress and reports which of them are known. Reset marks values
 * as unknown with -1, false or empty text, and GetAvailableFields turns whatever differs from
 * those marks into bits of a mask. Construct prepares the instruction list, which Reset does not
 * touch.
 */
#include "libqeld/nav/monitor/travel_statistics.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace nav {
namespace monitor {

TravelStatistics::TravelStatistics() : instructionVisibilityCount(0) { Reset(); }

ErrorType TravelStatistics::Construct() {
  ErrorType error_ck = nextInstructions.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// instructionVisibilityCount is left as it is; only the constructor sets it to zero here.
void TravelStatistics::Reset() {
  distanceToDestination = -1.0f;
  timeToDestination = -1.0f;
  distanceToInstruction = -1.0f;
  timeToInstruction = -1.0f;
  travelledDistance = -1.0f;
  travelledTime = -1.0f;
  speed = -1.0f;
  legalSpeedLimit = -1.0f;
  routeInstructionPosition = -1.0f;
  gpsSignalLost = false;
  tunnel = false;
  turnNumber = -1;
  routeInstruction.Clear();
  currentStreetName.Clear();
  destinationStreetName.Clear();
  laneInfo.Clear();
}

// Bits are only added, so the caller has to initialise the mask. The two street name bits are set
// even when the names are empty.
void TravelStatistics::GetAvailableFields(uint32_t* mask) const {
  struct Known {
    float value;
    uint32_t bit;
  };
  const Known floats[] = {{distanceToDestination, kDistanceToDestination},
                          {timeToDestination, kTimeToDestination},
                          {distanceToInstruction, kDistanceToInstruction},
                          {timeToInstruction, kTimeToInstruction},
                          {travelledDistance, kTravelledDistance},
                          {travelledTime, kTravelledTime},
                          {speed, kSpeed},
                          {legalSpeedLimit, kLegalSpeedLimit}};
  for (const Known& known : floats) {
    // The exact comparison works because Reset stores this same constant; a distance of 0 counts
    // as known.
    if (known.value != -1.0f) *mask |= known.bit;
  }
  if (turnNumber != -1) *mask |= kTurnNumber;
  if (!routeInstruction.IsEmpty()) *mask |= kRouteInstruction;
  if (!laneInfo.IsEmpty()) *mask |= kLaneInfo;
  *mask |= kCurrentStreetName | kDestinationStreetName;
}

}  // namespace monitor
}  // namespace nav
}  // namespace libqeld
