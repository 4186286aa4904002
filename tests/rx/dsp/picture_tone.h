#pragma once
// A picture-like FM tone for the echo blocks' tests: mixed down to the
// band's middle, a new level every three samples, 1500..2300 Hz less
// 1740 Hz, the steps eased.
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace morvane::dsp {

inline std::vector<std::complex<double>> PictureTone(size_t n, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> level(1500.0 - 1740.0, 2300.0 - 1740.0);
  std::vector<std::complex<double>> s(n);
  double phase = 0.0, hz = 0.0, target = 0.0;
  for (size_t k = 0; k < n; ++k) {
    if (k % 3 == 0) target = level(random);
    hz += 0.5 * (target - hz);
    phase += 2.0 * std::numbers::pi * hz / 11025.0;
    s[k] = std::polar(1.0, phase);
  }
  return s;
}

}  // namespace morvane::dsp
