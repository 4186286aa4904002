#pragma once
#include <cstdint>

namespace morvane {

// The one sample format of the program, for playback and capture alike.
inline constexpr int kSampleRate = 11025;
inline constexpr uint8_t kSilenceByte = 128;  // the zero line

}  // namespace morvane
