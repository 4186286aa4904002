#pragma once
#include <cstdint>

namespace morvane {

// The receiver's three tuning values; the only state kept between runs.
struct ReceiverSettings {
  int32_t contrast = 350;
  int32_t brightness = 130;
  float sync_threshold = 10.0f;
  friend bool operator==(const ReceiverSettings&, const ReceiverSettings&) = default;
};

}  // namespace morvane
