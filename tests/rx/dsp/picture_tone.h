#pragma once
// A picture-like FM tone for the echo blocks' tests: mixed down to the
// band's middle, a new level every three samples, 1500..2300 Hz less
// 1740 Hz, the steps eased; and that tone between its samples, for paths
// a fraction of a sample apart.
#include <cmath>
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

// The tone at a fractional sample: a Blackman-windowed sinc.
inline std::complex<double> ToneAt(const std::vector<std::complex<double>>& s, double at) {
  constexpr double kPi = std::numbers::pi;
  const int whole = static_cast<int>(std::floor(at));
  const double f = at - whole;
  if (f == 0.0) return s[static_cast<size_t>(whole)];
  std::complex<double> sum = 0.0;
  for (int t = -16; t <= 16; ++t) {
    const double x = t - f;
    const double window = 0.42 + 0.5 * std::cos(kPi * x / 17.0) + 0.08 * std::cos(2.0 * kPi * x / 17.0);
    sum += s[static_cast<size_t>(whole + t)] * std::sin(kPi * x) / (kPi * x) * window;
  }
  return sum;
}

}  // namespace morvane::dsp
