#include "rx/dsp/fade_fill.h"

#include <algorithm>
#include <cmath>

namespace morvane::dsp {

void FillFadedSlots(const std::array<double, kSlots>& strength, std::array<float, kSlots>& value) {
  std::array<double, kSlots - kPorchSlots> sorted{};
  std::copy(strength.begin() + kPorchSlots, strength.end(), sorted.begin());
  const auto middle = sorted.begin() + sorted.size() / 2;
  std::nth_element(sorted.begin(), middle, sorted.end());
  const double least = kFadedShare * *middle;
  const std::array<float, kSlots> read = value;
  for (int k = kPorchSlots; k < kSlots; ++k) {
    if (strength[k] >= least) continue;
    int a = k - 1, b = k + 1;
    while (a >= kPorchSlots && strength[a] < least) --a;
    while (b < kSlots && strength[b] < least) ++b;
    const bool left = a >= kPorchSlots, right = b < kSlots;
    if (left && right) {
      value[k] = read[a] + (read[b] - read[a]) * static_cast<float>(k - a) / static_cast<float>(b - a);
    } else if (left) {
      value[k] = read[a];
    } else if (right) {
      value[k] = read[b];
    }
  }
}

void SmoothSlots(std::array<float, kSlots>& value) {
  const std::array<float, kSlots> read = value;
  for (int k = kPorchSlots + 1; k + 1 < kSlots; ++k)
    value[k] = 0.25f * read[k - 1] + 0.5f * read[k] + 0.25f * read[k + 1];
}

int SmoothingPasses(float noise_spread) {
  if (!(noise_spread > kNoisySpread)) return 0;
  return std::min(kMostSmoothingPasses, static_cast<int>(std::ceil(noise_spread / kNoisySpread)) - 1);
}

void SmoothForNoise(float noise_spread, std::array<float, kSlots>& value) {
  for (int pass = SmoothingPasses(noise_spread); pass > 0; --pass) SmoothSlots(value);
}

}  // namespace morvane::dsp
