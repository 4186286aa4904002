#pragma once
#include <array>

#include "rx/dsp/slot_estimator.h"

namespace morvane::dsp {

// Slots a fading channel or noise spoilt.

// A slot under kFadedShare of its line's middle strength lies where the
// two paths of a fading channel cancelled: its tone is wild. It takes its
// value from the nearest strong slots on either side (between them, by
// its place; at the line's ends, the one there is). The porch slots
// neither give nor take. The middle strength is the line's own, so a line
// faded as a whole is left as it is.
inline constexpr double kFadedShare = 0.6;

void FillFadedSlots(const std::array<double, kSlots>& strength, std::array<float, kSlots>& value);

// Above kNoisySpread gray of spread over the sync line, the noise costs a
// picture more than a little blur: each picture slot but the first and
// the last becomes 1/4, 1/2, 1/4 of itself and its neighbours.
inline constexpr float kNoisySpread = 3.0f;
void SmoothSlots(std::array<float, kSlots>& value);

// The noisier the line, the wider the smoothing: one pass above
// kNoisySpread, another at each further kNoisySpread, up to
// kMostSmoothingPasses (1 4 6 4 1 and 1 6 15 20 15 6 1 over their sums).
// A picture deep in a slow fade (the two paths down together for seconds)
// is as noisy as at 10 dB less, and its sync line tells so.
inline constexpr int kMostSmoothingPasses = 3;
int SmoothingPasses(float noise_spread);
void SmoothForNoise(float noise_spread, std::array<float, kSlots>& value);

}  // namespace morvane::dsp
