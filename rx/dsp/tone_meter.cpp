/*
 * Reads a tone's offset from a guess in one pass that keeps no state between calls: mix, filter,
 * then a coarse angle that unwraps a finer one.
 */
#include "rx/dsp/tone_meter.h"

#include <cmath>
#include <complex>

#include "rx/dsp/band_filter.h"

namespace morvane::dsp {

ToneMeter::ToneMeter(double sample_rate) : taps_(DesignLowPass(kTaps, kEdgeHz, sample_rate)) {}

ToneMeter::Reading ToneMeter::Read(const uint8_t* bytes, size_t n, double guess_step) const {
  // At the least n, 41, the filter leaves 17 outputs, so the far sum gets exactly one product.
  if (n < static_cast<size_t>(kTaps + kFarLag)) return {};
  std::vector<std::complex<double>> mixed(n);
  const std::complex<double> turn = std::polar(1.0, -guess_step);
  std::complex<double> phasor = 1.0;
  for (size_t k = 0; k < n; ++k) {
    mixed[k] = static_cast<double>(static_cast<int32_t>(bytes[k]) - 128) * phasor;
    phasor *= turn;
  }
  std::vector<std::complex<double>> z(n - kTaps + 1);
  for (size_t k = 0; k < z.size(); ++k)
    for (int t = 0; t < kTaps; ++t) z[k] += static_cast<double>(taps_[t]) * mixed[k + t];
  std::complex<double> sum = 0.0, far = 0.0;
  for (size_t k = kLag; k < z.size(); ++k) sum += z[k] * std::conj(z[k - kLag]);
  if (sum == 0.0) return {};
  Reading reading;
  reading.offset = std::arg(sum) / kLag;
  // The far products turn kFarLag times the offset: that much taken off,
  // what is left is well within their reach.
  for (size_t k = kFarLag; k < z.size(); ++k) far += z[k] * std::conj(z[k - kFarLag]);
  // A true offset of 0.3 turns the far products 4.8 radians, past pi; with a first reading of
  // 0.29, taking off 4.64 leaves 0.16, and 0.29 + 0.16 / 16 gives 0.3.
  reading.fine_offset =
      reading.offset + std::arg(far * std::polar(1.0, -reading.offset * kFarLag)) / kFarLag;
  return reading;
}

}  // namespace morvane::dsp
