/*
 * Undoes a two-path channel in the frequency domain: SetPaths turns the second path's relative
 * gain and lag into a response per bin, and Process transforms a block, multiplies it by that
 * response and transforms back. The response holds until the next SetPaths or Reset, and carries
 * the 1/kSize that the inverse transform leaves out.
 */
#include "rx/dsp/equaliser.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "rx/dsp/vector_clones.h"

namespace morvane::dsp {

Equaliser::Equaliser() {
  for (int k = 0; k < kSize / 2; ++k) {
    const double angle = -2.0 * std::numbers::pi * k / kSize;
    twiddles_[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
  }
  int bits = 0;
  while ((1 << bits) < kSize) ++bits;
  // Bit-reversed order, which needs kSize to be a power of two: with 8 points, 1 (001) pairs with
  // 4 (100).
  for (int k = 0; k < kSize; ++k) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (k & (1 << b)) r |= 1 << (bits - 1 - b);
    reversed_[k] = r;
  }
  Reset();
}

void Equaliser::Reset() {
  // No channel yet: the signal passes as it is.
  response_.fill({1.0f / kSize, 0.0f});
}

MORVANE_VECTOR_CLONES void Equaliser::Transform(std::complex<float>* x, bool inverse) const {
  for (int k = 0; k < kSize; ++k)
    if (k < reversed_[k]) std::swap(x[k], x[reversed_[k]]);
  for (int half = 1; half < kSize; half *= 2) {
    const int stride = kSize / (2 * half);
    for (int start = 0; start < kSize; start += 2 * half) {
      for (int k = 0; k < half; ++k) {
        std::complex<float> w = twiddles_[k * stride];
        if (inverse) w = std::conj(w);
        const std::complex<float> a = x[start + k], b = x[start + k + half];
        const std::complex<float> t{b.real() * w.real() - b.imag() * w.imag(),
                                    b.real() * w.imag() + b.imag() * w.real()};
        x[start + k] = a + t;
        x[start + k + half] = a - t;
      }
    }
  }
}

void Equaliser::SetPaths(std::complex<double> q, double lag, double noise) {
  // Too near an equal pair, taken as only so near: |q| or 1/|q| at most kMostRatio.
  const double size = std::abs(q);
  if (size > kMostRatio && size <= 1.0) q *= kMostRatio / size;
  if (size > 1.0 && size < 1.0 / kMostRatio) q *= 1.0 / (kMostRatio * size);
  // Scaled by both paths' power, as `noise` is a ratio to it; it bounds the gain in bins where the
  // paths nearly cancel.
  const double floor = std::max(kFloor, noise) * (1.0 + std::norm(q));
  for (int k = 0; k < kSize; ++k) {
    // The upper half of the bins are negative frequencies, which matters once `lag` is fractional.
    const double w = 2.0 * std::numbers::pi * (k < kSize / 2 ? k : k - kSize) / kSize;
    const std::complex<double> h = 1.0 + q * std::polar(1.0, -w * lag);
    response_[k] = std::complex<float>(std::conj(h) / (std::norm(h) + floor) / static_cast<double>(kSize));
  }
}

MORVANE_VECTOR_CLONES void Equaliser::Process(const std::complex<float>* z, int n, std::complex<float>* out) {
  // n must not exceed kSize. The filtering is circular, so the zeros after n take up what would
  // otherwise wrap round into the block.
  for (int k = 0; k < kSize; ++k) work_[k] = k < n ? z[k] : std::complex<float>(0.0f);
  Transform(work_.data(), false);
  for (int k = 0; k < kSize; ++k) {
    const std::complex<float> a = work_[k], w = response_[k];
    work_[k] = {a.real() * w.real() - a.imag() * w.imag(), a.real() * w.imag() + a.imag() * w.real()};
  }
  Transform(work_.data(), true);
  for (int k = 0; k < n; ++k) out[k] = work_[k];
}

}  // namespace morvane::dsp
