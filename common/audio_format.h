#pragma once
#include <cstdint>

namespace morvane {

// The one sample format of the program, for playback and capture alike.
inline constexpr int kSampleRate = 11025;
inline constexpr uint8_t kSilenceByte = 128;  // the zero line

// The sync tone and black as phase steps per sample at that rate, as the
// transmitter sends them.
inline constexpr double kSyncStep = 0.683864;
inline constexpr double kBlackStep = 0.854;

}  // namespace morvane
