/*
 * Three separate treatments of a line's picture slots, with no state kept between calls. The first
 * finds slots weak against the line's median strength and rebuilds them from strong neighbours,
 * the second turns one slot's strength into a noise figure, and the third runs a forward and a
 * backward pass over the line, weighing by such figures. The two that take a whole line change it
 * in place and leave the porch slots alone.
 */
#include "rx/dsp/fade_fill.h"

#include <algorithm>
#include <cmath>

namespace morvane::dsp {

void FillFadedSlots(const std::array<double, kSlots>& strength, std::array<float, kSlots>& value) {
  std::array<double, kSlots - kPorchSlots> sorted{};
  std::copy(strength.begin() + kPorchSlots, strength.end(), sorted.begin());
  const auto middle = sorted.begin() + sorted.size() / 2;
  std::nth_element(sorted.begin(), middle, sorted.end());
  // The median comes from a copy because nth_element reorders its input. With a median of 100 a
  // slot at 60 stays and one at 59 is filled; a median of 0 fills nothing.
  const double least = kFadedShare * *middle;
  const std::array<float, kSlots> read = value;
  for (int k = kPorchSlots; k < kSlots; ++k) {
    if (strength[k] >= least) continue;
    int a = k - 1, b = k + 1;
    while (a >= kPorchSlots && strength[a] < least) --a;
    while (b < kSlots && strength[b] < least) ++b;
    const bool left = a >= kPorchSlots, right = b < kSlots;
    if (left && right) {
      // With a = 10 at 100 and b = 13 at 160, slot 11 becomes 120.
      value[k] = read[a] + (read[b] - read[a]) * static_cast<float>(k - a) / static_cast<float>(b - a);
    } else if (left) {
      value[k] = read[a];
    } else if (right) {
      value[k] = read[b];
    }
  }
}

float SlotNoise(double strength, float band_noise) {
  const double power = strength * strength;
  if (!(band_noise > 0.0f)) return 0.0f;
  if (!(power > 0.0)) return kMostSlotNoise;
  const double ratio = band_noise / power;
  // Both branches give 160 at the knee, so there is no jump; a ratio of 0.032 gives 320 where the
  // straight line would give 640.
  const double noise = ratio < kSlotNoiseKnee
                           ? kSlotNoiseGain * ratio
                           : kSlotNoiseGain * kSlotNoiseKnee * std::sqrt(ratio / kSlotNoiseKnee);
  if (noise < kLeastSlotNoise) return 0.0f;
  return static_cast<float>(std::min<double>(noise, kMostSlotNoise));
}

void SmoothByNoise(const std::array<float, kSlots>& variance, float roughness,
                   std::array<float, kSlots>& value) {
  // Forward: each slot's mean and spread from the slots before it and
  // itself.
  std::array<float, kSlots> mean{}, spread{};
  mean[kPorchSlots] = value[kPorchSlots];
  spread[kPorchSlots] = variance[kPorchSlots];
  for (int k = kPorchSlots + 1; k < kSlots; ++k) {
    const float before = spread[k - 1] + roughness;
    // Zero spread also makes the backward gain zero, so this slot's value passes both passes
    // unchanged.
    if (variance[k] <= 0.0f) {
      mean[k] = value[k];
      spread[k] = 0.0f;
      continue;
    }
    const float gain = before / (before + variance[k]);
    mean[k] = mean[k - 1] + gain * (value[k] - mean[k - 1]);
    spread[k] = (1.0f - gain) * before;
  }
  // Back: each slot told with what the slots after it say.
  value[kSlots - 1] = mean[kSlots - 1];
  // Runs downward because value[k + 1] must already be smoothed.
  for (int k = kSlots - 2; k >= kPorchSlots; --k) {
    const float sum = spread[k] + roughness;
    const float gain = sum > 0.0f ? spread[k] / sum : 0.0f;
    value[k] = mean[k] + gain * (value[k + 1] - mean[k]);
  }
}

}  // namespace morvane::dsp
