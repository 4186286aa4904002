#include "rx/level_meter.h"

#include "platform/level_meter.h"

namespace morvane {

MeterReading ReadLevel(const PeakTracker& peaks) {
  // Only the minimum is scaled down: the level follows the positive peak.
  const double level = static_cast<double>(peaks.maximum) -
                       static_cast<double>(peaks.minimum) * (1.0 / 255.0);
  MeterReading reading;
  reading.level = static_cast<int32_t>(level);
  reading.colour = reading.level <= 40 || reading.level >= 80 ? kMeterRed : kMeterGreen;
  return reading;
}

void UpdateLevelMeter(const PeakTracker& peaks, platform::LevelMeter* meter) {
  if (!meter) return;
  const MeterReading reading = ReadLevel(peaks);
  meter->SetBarColor(reading.colour);
  meter->SetPos(reading.level);
}

}  // namespace morvane
