#pragma once
#include <array>
#include <cstdint>

namespace morvane {

inline constexpr int kRxLinePositions = 133;  // positions 0..132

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

}  // namespace morvane
