/*
 * Takes the steady tone out of a sync line and blends the power left over into a running estimate,
 * which also caps the next reading.
 */
#include "rx/dsp/band_noise.h"

#include <algorithm>
#include <cmath>

namespace morvane::dsp {

void BandNoise::SyncLine(const std::complex<float>* z, int n) {
  if (n < 8) return;
  std::complex<double> products = 0.0;
  // Summed before the angle is taken, so strong samples outweigh weak ones.
  for (int k = 1; k < n; ++k) products += std::complex<double>(z[k]) * std::conj(std::complex<double>(z[k - 1]));
  const double step = std::arg(products);
  const std::complex<double> turn = std::polar(1.0, -step);
  std::complex<double> still = 1.0, mean = 0.0;
  double power = 0.0;
  for (int k = 0; k < n; ++k, still *= turn) {
    const std::complex<double> y = std::complex<double>(z[k]) * still;
    mean += y;
    power += std::norm(y);
  }
  mean /= n;
  // The mean takes one sample's worth of the noise with it.
  const double noise = (power / n - std::norm(mean)) * n / (n - 1);
  // Negated so that NaN is dropped too.
  if (!(noise >= 0.0)) return;
  // Capped against zero, the estimate could never rise.
  if (power_ == 0.0f) {
    power_ = static_cast<float>(noise);
    return;
  }
  // With 1.0 kept, a reading of 10 counts as 2: 0.7 + 0.6 = 1.3.
  const float measured = std::min(static_cast<float>(noise), kMostRise * power_);
  power_ = (1.0f - kNewShare) * power_ + kNewShare * measured;
}

}  // namespace morvane::dsp
