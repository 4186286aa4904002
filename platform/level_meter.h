#pragma once
#include <cstdint>

namespace morvane::platform {

// The vertical level meter beside the picture view, range 0..100.
class LevelMeter {
 public:
  virtual ~LevelMeter() = default;
  // Red in the lowest byte, then green, then blue.
  virtual void SetBarColor(uint32_t colour) = 0;
  // Limited to the range by the meter itself.
  virtual void SetPos(int32_t position) = 0;
};

}  // namespace morvane::platform
