// The level meter's reading: the level near the positive peak and the
// colour of the band it lies in, then the calls the meter gets.
#include <gtest/gtest.h>

#include "platform/level_meter.h"
#include "rx/level_meter.h"

namespace morvane {
namespace {

TEST(LevelMeter, LevelsAndColours) {
  struct Case {
    float maximum, minimum;
    int32_t level;
    uint32_t colour;
  };
  const Case cases[] = {
      {-0.01f, 0.01f, 0, kMeterRed},       // silence truncates to 0
      {127.0f, -128.0f, 127, kMeterRed},   // full scale
      {60.0f, -60.0f, 60, kMeterGreen},    // 60 + 60/255
      {40.0f, 0.0f, 40, kMeterRed},
      {41.0f, 0.0f, 41, kMeterGreen},
      {79.0f, 0.0f, 79, kMeterGreen},
      {80.0f, 0.0f, 80, kMeterRed},
      {40.5f, -127.0f, 40, kMeterRed},     // 40.998: truncated, not rounded
      {40.5f, -128.0f, 41, kMeterGreen},   // 41.002
      {79.9f, 0.0f, 79, kMeterGreen},
      {0.0f, 255.0f, -1, kMeterRed},       // only the minimum is scaled
      {-20.0f, -30.0f, -19, kMeterRed},    // an input below zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.maximum << " / " << c.minimum);
    PeakTracker peaks;
    peaks.maximum = c.maximum;
    peaks.minimum = c.minimum;
    const MeterReading r = ReadLevel(peaks);
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.colour, c.colour);
  }
}

struct RecordingMeter : platform::LevelMeter {
  std::vector<std::string> calls;
  void SetBarColor(uint32_t colour) override { calls.push_back("colour " + std::to_string(colour)); }
  void SetPos(int32_t position) override { calls.push_back("pos " + std::to_string(position)); }
};

TEST(LevelMeter, ColourThenPositionAndNoMeterIsNothing) {
  PeakTracker peaks;
  peaks.maximum = 60.0f;
  peaks.minimum = -60.0f;
  RecordingMeter meter;
  UpdateLevelMeter(peaks, &meter);
  EXPECT_EQ(meter.calls, (std::vector<std::string>{"colour 65280", "pos 60"}));
  UpdateLevelMeter(peaks, nullptr);
}

}  // namespace
}  // namespace morvane
