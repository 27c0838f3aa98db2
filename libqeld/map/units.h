// Map units: every position inside the engine is an integer on the spherical
// Web Mercator plane (EPSG 3857). The whole equator (40,075,016 m) is 2^25
// units; x runs from -2^24 (180 degrees west) to 2^24 (180 degrees east), y
// from -2^24 to 2^24 (about 85.0511 degrees south to north), with the origin
// at longitude 0 on the equator. One unit is about 1.19 m at the equator.
//
// This file converts between WGS-84 degrees and map units, tests WGS-84
// points, and scales distances: the plane stretches a distance by
// 1 / cos(latitude), so metres become units through the latitude scale, a
// table of cos(latitude) x 1024 indexed by |y| >> 13 (no trigonometry in the
// snapping, routing and drawing loops).
//
// Arithmetic is 32-bit float, with the platform's single-precision tan, log,
// exp and atan; another mathematics library may differ in the last bit, which
// can move a converted coordinate by one unit.
//
// Pure functions over constant tables: any thread may call them.
#ifndef LIBQELD_MAP_UNITS_H_
#define LIBQELD_MAP_UNITS_H_

#include <cstdint>

#include "libqeld/base/error_type.h"

namespace libqeld {
namespace map {

// A WGS-84 position: longitude, then latitude, in degrees.
struct WgsPoint2D {
  float lon;
  float lat;
};

namespace units {

// An engine position on the Web Mercator plane, in map units.
struct Point2D {
  // Spatial reference and coordinate kind of the engine's positions.
  static constexpr int32_t kProjection = 3857;
  static constexpr int32_t kCoordinateKind = 0;

  int32_t x;
  int32_t y;
};

// Radius of the sphere the projection is made on, in metres.
constexpr float kSphereRadius = 6378137.0f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.7853982f;
// How close to a pole a latitude (in radians) may come.
constexpr float kPoleTolerance = 1e-10f;
// Units of the whole equator, and its length in metres for coordinates.
constexpr float kUnitsPerEquator = 33554432.0f;
constexpr float kEquatorLength = 40075016.0f;
// Distances convert on an equator of 40,075,160 m (not the 40,075,016 m of
// coordinates): 40075160 / 2^25 and 2^25 / 40075160.
constexpr float kMetersPerUnit = 1.1943328f;
constexpr float kUnitsPerMeter = 0.83728755f;

// The latitude scale table: entry i is cos(latitude) x 1024, rounded, at
// y = i x 8192 units; kLatitudeScaleCount entries, index 0 at the equator and
// the last at the plane's northern or southern edge.
constexpr uint32_t kLatitudeScaleCount = 2049;
constexpr uint32_t kLatitudeScaleShift = 13;
extern const int32_t kLatitudeScaleTable[kLatitudeScaleCount];

// Degrees to map units, each coordinate rounded half away from zero.
// kErrOverflow (with an error line) at latitude +90 or -90, and when a
// coordinate does not fit 32 bits (or is not a number); `out` is then left
// untouched. Latitudes beyond the plane's edge give |y| above 2^24.
ErrorType Convert(const WgsPoint2D& wgs, Point2D* out);
// Map units to degrees; never fails.
ErrorType Convert(const Point2D& point, WgsPoint2D* out);

// Degrees to Web Mercator metres (x, y). kErrOverflow at the poles.
ErrorType ConvertWgsToMercatorMeters(const WgsPoint2D& wgs, float* x, float* y);
// Web Mercator metres to degrees; always kErrNone.
ErrorType ConvertMercatorMetersToWgs(float x, float y, WgsPoint2D* out);

// Longitude within [-180, 180] and latitude within [-90, 90], bounds included.
bool IsValidWgsPoint(const WgsPoint2D& wgs);
// Longitude within [-180, 180] and latitude within [-85.1, 84.3]: the band the
// map view picks in (not symmetric).
bool IsValidMercatorWgsPoint(const WgsPoint2D& wgs);

// cos(latitude) x 1024 at `y` (never 0). Positions beyond the plane's edge
// take the edge's value.
int32_t GetLatitudeScaleFactor(int32_t y);

// `to` - `from`; when `*scaled`, both components multiplied by the latitude
// scale factor of the mean of the two y values and divided by 1024 (the
// 64-bit product shifted right by 10, rounding toward negative infinity).
// Components are taken in 64-bit and kept to their low 32 bits.
void GetDeltaVector(Point2D* out, const Point2D& from, const Point2D& to, const bool* scaled);

// A lower bound of x^2 + y^2 (in 64 bits) of the scaled GetDeltaVector from
// `from` to every point of the box [min_x, max_x] x [min_y, max_y]: the
// nearest offsets to the box at the smallest scale factor of the mean
// latitudes it spans (the table falls with |y|). 0 when a component could
// pass 32 bits and wrap.
uint64_t ScaledSquaredDistanceBound(const Point2D& from, int32_t min_x, int32_t min_y, int32_t max_x,
                                    int32_t max_y);

// `metres` at `y` in map units, truncated; saturates at UINT32_MAX.
uint32_t MetersToUnitsAtLatitude(const uint32_t* metres, const int32_t* y);
// The same in float. `y` holds the bits of a signed position, as the integer
// form takes it.
float MetersToUnitsAtLatitudeF(const float* metres, const uint32_t* y);

// Distances in units to metres (truncated, saturating at UINT32_MAX; the float
// form unrounded), and metres to units, without the latitude scale.
uint32_t UnitsToMeters(uint32_t units);
float UnitsToMeters(float units);
float MetersToUnits(float metres);

}  // namespace units
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_UNITS_H_
