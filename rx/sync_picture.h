#pragma once
#include <array>
#include <cstdint>

#include "common/signal_format.h"

namespace morvane {

// Sync and picture state: set at start and never reset.
struct VideoSync {
  float slow_avg = kAverageStart;
  float fast_avg = kAverageStart;
  int32_t frame_holdoff = 0;
  int32_t line_holdoff = 0;
  int32_t line_pos = 0;
  int32_t line_count = kRxLines;
  int32_t image_line = 0;
  std::array<uint8_t, kRxLinePositions> RxLine{};
};

// The stored pixel for a value d: truncated toward zero, limited to 0..255.
uint8_t PixelFromValue(float d);

}  // namespace morvane
