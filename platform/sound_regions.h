#pragma once
#include <cstdint>

namespace morvane::platform {

// A run of a looping buffer as a lock gives it: the part up to the buffer's
// end, and the part from its start when the run wraps (second_size 0 else).
struct SoundRegions {
  uint8_t* first = nullptr;
  uint32_t first_size = 0;
  uint8_t* second = nullptr;
  uint32_t second_size = 0;
};

}  // namespace morvane::platform
