#include "support/channel_simulator.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>
#include <string>

namespace morvane::testing {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSampleRate = 11025.0;
constexpr double kNoiseBand = 2500.0;
constexpr int kHilbertHalf = 127;

// Blackman-windowed Hilbert transformer, odd length.
std::vector<double> HilbertTaps() {
  std::vector<double> h(2 * kHilbertHalf + 1, 0.0);
  const int n = static_cast<int>(h.size());
  for (int k = 0; k < n; ++k) {
    const int m = k - kHilbertHalf;
    if (m % 2 == 0) continue;
    const double w = 0.42 - 0.5 * std::cos(2 * kPi * k / (n - 1)) +
                     0.08 * std::cos(4 * kPi * k / (n - 1));
    h[k] = 2.0 / (kPi * m) * w;
  }
  return h;
}

std::vector<float> Resample(const std::vector<float>& in, double ratio) {
  std::vector<float> out(static_cast<size_t>(in.size() * ratio) + 64);
  size_t done = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = soxr_oneshot(1e6, 1e6 * ratio, 1, in.data(), in.size(), nullptr,
                                    out.data(), out.size(), &done, &io, &quality, nullptr);
  if (error) throw std::runtime_error(std::string("resampling failed: ") + soxr_strerror(error));
  out.resize(done);
  return out;
}

}  // namespace

std::vector<uint8_t> SimulateChannel(const std::vector<uint8_t>& sent,
                                     const ChannelConditions& c) {
  std::vector<float> x(sent.size());
  for (size_t k = 0; k < sent.size(); ++k) x[k] = static_cast<float>(sent[k]) - 128.0f;

  if (c.clock_ppm != 0.0) x = Resample(x, 1.0 + c.clock_ppm * 1e-6);

  std::vector<double> y(x.begin(), x.end());
  if (c.offset_hz != 0.0 || c.drift_hz_per_s != 0.0) {
    // Shift the analytic signal: x + j H{x}, turned by the offset.
    const std::vector<double> h = HilbertTaps();
    const double step = 2 * kPi * c.offset_hz / kSampleRate;
    const double step_change = 2 * kPi * c.drift_hz_per_s / (kSampleRate * kSampleRate);
    const int64_t n = static_cast<int64_t>(x.size());
    double phase = 0.0;
    for (int64_t k = 0; k < n; ++k) {
      double q = 0.0;
      for (int t = -kHilbertHalf; t <= kHilbertHalf; t += 2) {
        const int64_t i = k - t;
        if (i >= 0 && i < n) q += h[t + kHilbertHalf] * x[i];
      }
      const std::complex<double> a(x[k], q);
      y[k] = (a * std::polar(1.0, phase)).real();
      phase = std::fmod(phase + step + step_change * static_cast<double>(k), 2 * kPi);
    }
  }

  if (std::isfinite(c.snr_db)) {
    double power = 0.0;
    for (double v : y) power += v * v;
    power /= static_cast<double>(y.size());
    // White noise over the whole 5512.5 Hz band, so that the part of it in
    // 2.5 kHz is the signal's power over the ratio.
    const double sigma =
        std::sqrt(power / std::pow(10.0, c.snr_db / 10.0) * (kSampleRate / 2) / kNoiseBand);
    std::mt19937_64 random(c.seed);
    std::normal_distribution<double> gauss(0.0, sigma);
    for (double& v : y) v += gauss(random);
  }

  std::vector<uint8_t> received(y.size());
  for (size_t k = 0; k < y.size(); ++k) {
    const bool after = c.level_change_at >= 0 && static_cast<int64_t>(k) >= c.level_change_at;
    const double v = std::round(y[k] * (after ? c.level_after : c.level)) + 128.0;
    received[k] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
  }
  return received;
}

}  // namespace morvane::testing
