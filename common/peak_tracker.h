#pragma once

namespace morvane {

// Running extremes of the received samples, shown by the level meter.
struct PeakTracker {
  float maximum = 0.0f;
  float minimum = 0.0f;
};

}  // namespace morvane
