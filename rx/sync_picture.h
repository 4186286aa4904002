#pragma once
#include <array>
#include <cstdint>

namespace morvane {

inline constexpr int kRxLinePositions = 133;  // positions 0..132
inline constexpr int kRxLines = 60;         // lines of a received frame

// Sync and picture state: set at start and never reset.
struct VideoSync {
  float slow_avg = 50.0f;
  float fast_avg = 50.0f;
  int32_t frame_holdoff = 0;
  int32_t line_holdoff = 0;
  int32_t line_pos = 0;
  int32_t line_count = 60;
  int32_t image_line = 0;
  std::array<uint8_t, kRxLinePositions> RxLine{};
};

// The stored pixel for a value d: truncated toward zero, limited to 0..255.
uint8_t PixelFromValue(float d);

}  // namespace morvane
