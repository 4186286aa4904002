#pragma once
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>

namespace morvane::dsp {

// The most FastAngle is off from atan2, in radians, for any finite (x, y).
inline constexpr float kFastAngleError = 2e-5f;

// The angle of (x, y) in [-pi, pi], within kFastAngleError of atan2(y, x)
// and much quicker: every sample needs one. (0, 0) gives 0.
inline float FastAngle(float y, float x) {
  const float ax = std::abs(x), ay = std::abs(y);
  const float big = std::max(ax, ay);
  const float a = std::min(ax, ay) / big;
  const float s = a * a;
  // Abramowitz and Stegun 4.4.49 on [0, 1]: within 1e-5, the rest float
  // rounding. The octant by selects, not branches: over an array of
  // samples the angles run as vectors.
  float r = ((((0.0208351f * s - 0.085133f) * s + 0.180141f) * s - 0.3302995f) * s + 0.999866f) * a;
  r = ay > ax ? 1.57079637f - r : r;
  r = x < 0.0f ? 3.14159274f - r : r;
  r = y < 0.0f ? -r : r;
  return big == 0.0f ? 0.0f : r;
}

// The discriminator: each band-filtered sample against the one before, as
// the complex product z[n] conj(z[n-1]). Its angle is the phase step of
// the tone; summed over a window, the products weigh each step by the
// signal's power, or, amplitude weighted, by its amplitude (the product
// scaled to the square root of its magnitude). Over two paths the steps
// where the paths nearly cancel are wild and weak: power weighting
// already counts them little, amplitude weighting keeps more of the noisy
// but sound steps around them.
struct Discriminator {
  bool amplitude_weighted = false;
  std::complex<float> last{0.0f, 0.0f};

  void Reset() { last = {0.0f, 0.0f}; }
  void Process(const float* zi, const float* zq, size_t n, std::complex<float>* step) {
    if (n == 0) return;
    step[0] = {zi[0] * last.real() + zq[0] * last.imag(), zq[0] * last.real() - zi[0] * last.imag()};
    for (size_t k = 1; k < n; ++k)
      step[k] = {zi[k] * zi[k - 1] + zq[k] * zq[k - 1], zq[k] * zi[k - 1] - zi[k] * zq[k - 1]};
    last = {zi[n - 1], zq[n - 1]};
    if (!amplitude_weighted) return;
    for (size_t k = 0; k < n; ++k) {
      const float power = std::norm(step[k]);
      const float scale = power > 0.0f ? 1.0f / std::sqrt(std::sqrt(power)) : 1.0f;
      step[k] = {step[k].real() * scale, step[k].imag() * scale};
    }
  }
};

}  // namespace morvane::dsp
