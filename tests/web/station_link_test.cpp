// The station core's status as the page reads it: the state from the
// input and the reception, the figures only where they are shown.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "web/station_link.h"

namespace morvane {
namespace {

TEST(StationLink, StatusReadsAsTheStationStandsNow) {
  morvane::StationStatus s;
  s.frames = 7;
  s.reception_frames = 2;
  s.recent_syncs = 8;
  s.level_dbfs = -18.0;
  s.snr_valid = true;
  s.snr_db = 12.0;
  s.measures_tuning = true;
  s.locked = true;
  s.offset_hz = {true, 4.5, 0.5};
  s.clock_ppm = {false, 30, 10};
  const web::StationIdentity id{"Line In", "enhanced", "R1ABC", "0.1.0", "2026-12-23T10:00:00Z"};
  const struct {
    bool listening, receiving, waiting;
    const char* state;
  } cases[] = {{true, true, false, "receiving"},
               {true, false, false, "searching"},
               {false, false, true, "waiting"},
               {false, false, false, "off"}};
  for (const auto& c : cases) {
    s.listening = c.listening;
    s.receiving = c.receiving;
    const web::StationStatus p = web::PageStatus(s, c.waiting, id);
    EXPECT_EQ(p.state, c.state);
    EXPECT_EQ(p.input, "Line In");
    EXPECT_EQ(p.frames, c.listening ? 7 : 0);
    // Tuning only while receiving with the lock; the clock not yet shown.
    EXPECT_EQ(p.offset_hz.has_value(), c.receiving);
    if (c.receiving) {
      EXPECT_EQ(*p.offset_spread_hz, 0.5);
    }
    EXPECT_FALSE(p.clock_ppm.has_value());
  }
  s.listening = true;
  s.level_dbfs = -std::numeric_limits<double>::infinity();
  s.snr_valid = false;
  const web::StationStatus quiet = web::PageStatus(s, false, id);
  EXPECT_FALSE(quiet.level_dbfs.has_value());
  EXPECT_FALSE(quiet.snr_db.has_value());
}

TEST(StationLink, SpectrumRowCoversTheBandWithTheMarks) {
  std::vector<float> power(513, 1e-6f);  // -60 dB
  power[1200 * 512 / 5512] = 1.0f;
  const web::SpectrumRow row = web::PageSpectrum(power.data(), 513, 10.0);
  EXPECT_EQ(row.low_hz, 900.0);
  EXPECT_EQ(row.offset_hz, 10.0);
  ASSERT_FALSE(row.levels.empty());
  EXPECT_EQ(row.levels.front(), 102);
  EXPECT_EQ(*std::max_element(row.levels.begin(), row.levels.end()), 255);
  EXPECT_EQ(row.marks_hz.size(), 3u);
}

}  // namespace
}  // namespace morvane
