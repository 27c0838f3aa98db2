// Sunrise and sunset: the worked cases, polar days, the wrap of the night
// past midnight UTC far west, and the model against python3-astral's civil
// dawn and dusk on a grid of dates and places.
#include "osal/osal_sun_times.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Hhmm(uint8_t hour, uint8_t minute) {
  char text[8];
  std::snprintf(text, sizeof(text), "%02u:%02u", hour, minute);
  return text;
}

std::string Rise(const SunTimes& sun) { return Hhmm(sun.rise_hour, sun.rise_minute); }
std::string Set(const SunTimes& sun) { return Hhmm(sun.set_hour, sun.set_minute); }

int NightAt(const SunTimes& sun, uint8_t hour, uint8_t minute, uint8_t second = 0) {
  OsalClock clock = {hour, minute, second};
  return sun.IsNight(clock);
}

TEST(SunTimesTest, WorkedCases) {
  struct Case {
    const char* what;
    OsalDate date;
    float longitude;
    float latitude;
    int32_t status;
    const char* rise;
    const char* set;
  };
  const Case cases[] = {
      {"equinox on the equator", {2012, 3, 20}, 0.0f, 0.0f, 0, "05:43", "18:31"},
      {"far west: the set comes before the rise in UTC", {2012, 6, 21}, -120.0f, 40.0f, 0, "11:58", "04:05"},
      {"polar night", {2012, 12, 21}, 0.0f, 80.0f, -1, nullptr, nullptr},
      {"polar night, late December", {2012, 12, 28}, 25.0f, 80.0f, -1, nullptr, nullptr},
      {"midnight sun", {2012, 6, 21}, 0.0f, 80.0f, 1, nullptr, nullptr},
      {"midnight sun, late June", {2012, 6, 28}, -40.0f, 80.0f, 1, nullptr, nullptr},
      {"southern polar night in June", {2012, 6, 21}, 0.0f, -80.0f, -1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SunTimes sun;
    EXPECT_EQ(1, sun.Compute(c.date, c.longitude, c.latitude));
    EXPECT_EQ(c.status, sun.status);
    if (c.rise != nullptr) {
      EXPECT_EQ(c.rise, Rise(sun));
      EXPECT_EQ(c.set, Set(sun));
      EXPECT_EQ(0, sun.rise_second);
      EXPECT_EQ(0, sun.set_second);
    }
  }
}

TEST(SunTimesTest, PolarDaysAreNightOrDayAtEveryTime) {
  SunTimes night;
  night.Compute(OsalDate{2012, 12, 24}, 10.0f, 80.0f);
  SunTimes day;
  day.Compute(OsalDate{2012, 6, 24}, 10.0f, 80.0f);
  ASSERT_EQ(-1, night.status);
  ASSERT_EQ(1, day.status);
  for (uint8_t hour = 0; hour < 24; ++hour) {
    for (uint8_t minute : {0, 29, 59}) {
      EXPECT_EQ(1, NightAt(night, hour, minute, 59));
      EXPECT_EQ(0, NightAt(day, hour, minute, 59));
    }
  }
}

TEST(SunTimesTest, FreshRecordIsDay) {
  SunTimes sun;
  EXPECT_EQ(1, sun.status);
  EXPECT_EQ(0, NightAt(sun, 0, 0));
  EXPECT_EQ(0, NightAt(sun, 23, 59, 59));
}

TEST(SunTimesTest, NightOutsideTheRiseToSetSpan) {
  SunTimes equator;  // 05:43 to 18:31
  equator.Compute(OsalDate{2012, 3, 20}, 0.0f, 0.0f);
  SunTimes west;  // rise 11:58, set 04:05: night from 04:05 to 11:58
  west.Compute(OsalDate{2012, 6, 21}, -120.0f, 40.0f);
  struct Case {
    const SunTimes* sun;
    uint8_t hour, minute, second;
    int night;
  };
  const Case cases[] = {
      {&equator, 0, 0, 0, 1},    {&equator, 5, 42, 59, 1}, {&equator, 5, 43, 0, 0}, {&equator, 12, 0, 0, 0},
      {&equator, 18, 31, 0, 0},  {&equator, 18, 31, 1, 1}, {&equator, 23, 59, 59, 1},
      {&west, 8, 0, 0, 1},       {&west, 15, 0, 0, 0},      {&west, 4, 5, 0, 0},      {&west, 4, 5, 1, 1},
      {&west, 11, 57, 59, 1},    {&west, 11, 58, 0, 0},     {&west, 0, 0, 0, 0},      {&west, 23, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << Rise(*c.sun) << "-" << Set(*c.sun) << " at " << int(c.hour) << ":"
                                      << int(c.minute) << ":" << int(c.second));
    EXPECT_EQ(c.night, NightAt(*c.sun, c.hour, c.minute, c.second));
  }
}

TEST(SunTimesTest, NonFiniteCoordinatesLeaveTheRecordAlone) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float pairs[][2] = {{nan, 0.0f}, {0.0f, nan}, {inf, 10.0f}, {10.0f, -inf}};
  for (const auto& pair : pairs) {
    SunTimes sun;
    sun.Compute(OsalDate{2012, 3, 20}, 0.0f, 0.0f);
    const SunTimes before = sun;
    EXPECT_EQ(0, sun.Compute(OsalDate{2012, 12, 21}, pair[0], pair[1]));
    EXPECT_EQ(before.status, sun.status);
    EXPECT_EQ(Rise(before), Rise(sun));
    EXPECT_EQ(Set(before), Set(sun));
  }
}

// The model against astral's dawn_utc and dusk_utc with the civil depression
// of 6 degrees. Near the equator the two models differ by up to about 1.6
// minutes, and this record truncates to the minute, so times of day agree
// within 3 minutes. A difference in the sun's computed position moves the
// twilight crossing by more the flatter the sun's path meets the horizon,
// that is the higher the latitude: beyond 50 degrees the models differ by up
// to about 4.5 minutes, so there the bound is 5.
// Around a polar switch (a status change within two days) the steep
// arc-cosine makes the models disagree by more, and one may still see a
// rise where the other does not: such days are left out.
TEST(SunTimesTest, AgreesWithAstral) {
  struct Point {
    OsalDate date;
    float longitude;
    float latitude;
  };
  std::vector<Point> points;
  const uint16_t years[] = {2001, 2012, 2026, 2037};
  for (uint16_t year : years) {
    for (uint8_t month = 1; month <= 12; ++month) {
      for (uint8_t day : {3, 17, 28}) {
        for (float latitude = -60.0f; latitude <= 60.0f; latitude += 15.0f) {
          for (float longitude = -180.0f; longitude < 180.0f; longitude += 52.5f) {
            // A little toward the equator, so |latitude| stays within 60.
            const float shift = 0.3f * static_cast<float>(month % 3);
            points.push_back({{year, month, day}, longitude, latitude < 0.0f ? latitude + shift : latitude - shift});
          }
        }
      }
    }
  }
  std::ostringstream input;
  for (const Point& p : points) {
    input << p.date.year << ' ' << int(p.date.month) << ' ' << int(p.date.day) << ' ' << p.latitude << ' '
          << p.longitude << '\n';
  }
  char input_path[] = "/tmp/sun_times_grid_XXXXXX";
  const int fd = mkstemp(input_path);
  ASSERT_GE(fd, 0);
  FILE* file = fdopen(fd, "w");
  ASSERT_NE(nullptr, file);
  const std::string text = input.str();
  ASSERT_EQ(text.size(), fwrite(text.data(), 1, text.size(), file));
  fclose(file);

  // One line per point: "- -" without a dawn or dusk, else both in minutes
  // of the UTC day.
  const std::string script =
      "import sys, datetime, astral\n"
      "a = astral.Astral()\n"
      "for line in open(sys.argv[1]):\n"
      "    y, m, d, lat, lon = line.split()\n"
      "    day = datetime.date(int(y), int(m), int(d))\n"
      "    try:\n"
      "        r = a.dawn_utc(day, float(lat), float(lon), depression=6)\n"
      "        s = a.dusk_utc(day, float(lat), float(lon), depression=6)\n"
      "        print(r.hour * 60 + r.minute + r.second / 60.0, s.hour * 60 + s.minute + s.second / 60.0)\n"
      "    except astral.AstralError:\n"
      "        print('- -')\n";
  std::string quoted;
  for (char c : script) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  const std::string full = std::string(OSAL_SUN_PYTHON3) + " -c \"" + quoted + "\" " + input_path;
  FILE* pipe = popen(full.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  unlink(input_path);
  ASSERT_EQ(0, status) << output;

  std::istringstream lines(output);
  auto circular = [](double a, double b) {
    double diff = std::fabs(a - b);
    return diff > 720.0 ? 1440.0 - diff : diff;
  };
  size_t compared = 0;
  size_t skipped = 0;
  for (const Point& p : points) {
    std::string rise_text, set_text;
    ASSERT_TRUE(static_cast<bool>(lines >> rise_text >> set_text));
    SCOPED_TRACE(::testing::Message() << p.date.year << "-" << int(p.date.month) << "-" << int(p.date.day) << " at "
                                      << p.longitude << ", " << p.latitude);
    SunTimes sun;
    sun.Compute(p.date, p.longitude, p.latitude);
    bool near_switch = false;
    for (int delta : {-2, -1, 1, 2}) {
      OsalDate other = p.date;
      const int day = p.date.day + delta;  // the grid's days keep this inside the month
      other.day = static_cast<uint8_t>(day);
      SunTimes neighbour;
      neighbour.Compute(other, p.longitude, p.latitude);
      near_switch = near_switch || neighbour.status != sun.status;
    }
    const bool astral_normal = rise_text != "-";
    if (near_switch) {
      ++skipped;
      continue;
    }
    ASSERT_EQ(astral_normal, sun.status == 0);
    if (!astral_normal) continue;
    const double bound = std::fabs(p.latitude) <= 50.0f ? 3.0 : 5.0;
    const double rise = sun.rise_hour * 60.0 + sun.rise_minute;
    const double set = sun.set_hour * 60.0 + sun.set_minute;
    EXPECT_LE(circular(rise, std::stod(rise_text)), bound) << "rise " << Rise(sun) << " astral " << rise_text;
    EXPECT_LE(circular(set, std::stod(set_text)), bound) << "set " << Set(sun) << " astral " << set_text;
    ++compared;
  }
  // The grid reaches the polar switch only at its highest latitudes.
  EXPECT_LT(skipped, points.size() / 20);
  EXPECT_GT(compared, points.size() / 2);
}

}  // namespace
