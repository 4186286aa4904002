#pragma once
#include <cstdint>

#include "common/peak_tracker.h"

namespace morvane {

namespace platform {
class LevelMeter;
}

// Bar colours as the meter takes them: red in the lowest byte, then green.
inline constexpr uint32_t kMeterRed = 0xFF;
inline constexpr uint32_t kMeterGreen = 0xFF00;

struct MeterReading {
  int32_t level = 0;
  uint32_t colour = kMeterRed;
};

// The level (near the positive peak, in sample units) and whether it lies
// in the good band, 41..79.
MeterReading ReadLevel(const PeakTracker& peaks);

// Sets the meter's colour, then its position; no meter yet: nothing.
void UpdateLevelMeter(const PeakTracker& peaks, platform::LevelMeter* meter);

}  // namespace morvane
