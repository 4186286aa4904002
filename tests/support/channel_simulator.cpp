#include "support/channel_simulator.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>
#include <string>

namespace morvane::testing {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The input is taken to be at this rate. Delays, shifts and filter edges are all converted with
// it, so bytes at another rate would get different ones.
constexpr double kSampleRate = 11025.0;
constexpr double kNoiseBand = 2500.0;
constexpr int kHilbertHalf = 127;

// Blackman-windowed Hilbert transformer, odd length.
std::vector<double> HilbertTaps() {
  std::vector<double> h(2 * kHilbertHalf + 1, 0.0);
  const int n = static_cast<int>(h.size());
  for (int k = 0; k < n; ++k) {
    const int m = k - kHilbertHalf;
    // Taps at even distances from the centre are zero, which also avoids dividing by zero at m =
    // 0. SimulateChannel relies on this and visits odd distances only.
    if (m % 2 == 0) continue;
    const double w = 0.42 - 0.5 * std::cos(2 * kPi * k / (n - 1)) +
                     0.08 * std::cos(4 * kPi * k / (n - 1));
    h[k] = 2.0 / (kPi * m) * w;
  }
  return h;
}

std::vector<float> Resample(const std::vector<float>& in, double ratio) {
  // The 64 spare samples leave room for rounding; soxr reports the true count in done, and the
  // vector is cut to it.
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

// Blackman-windowed sinc of `half` taps either side, shifted by `fraction`
// of a sample (0..1): the taps of a fractional delay.
std::vector<double> FractionalDelayTaps(int half, double fraction) {
  std::vector<double> h(2 * half + 1);
  const int n = static_cast<int>(h.size());
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    // The peak moves between two taps: with half = 16 and fraction = 0.25 it lies at 16.25. Near m
    // = 0 the quotient would be 0/0, so its limit of 1 is used.
    const double m = k - half - fraction;
    const double sinc = std::abs(m) < 1e-12 ? 1.0 : std::sin(kPi * m) / (kPi * m);
    const double x = (k - fraction) / (n - 1);  // the window follows the shift
    const double w = x <= 0.0 || x >= 1.0 ? 0.0
                                          : 0.42 - 0.5 * std::cos(2 * kPi * x) + 0.08 * std::cos(4 * kPi * x);
    h[k] = sinc * w;
    sum += h[k];
  }
  // Dividing by the sum gives a gain of 1 at zero frequency, whatever the fraction.
  for (double& v : h) v /= sum;
  return h;
}

// The SSB filter's taps: a Blackman-windowed band-pass, 300 .. 2800 Hz.
std::vector<double> SsbTaps() {
  constexpr int kHalf = 127;
  const double low = 300.0 / kSampleRate, high = 2800.0 / kSampleRate;
  std::vector<double> h(2 * kHalf + 1);
  const int n = static_cast<int>(h.size());
  for (int k = 0; k < n; ++k) {
    const int m = k - kHalf;
    // This is the difference of two low-pass filters. At m = 0 the formula is 0/0 and its limit is
    // 2 * 2500 / 11025, about 0.45.
    const double band = m == 0 ? 2.0 * (high - low)
                               : (std::sin(2 * kPi * high * m) - std::sin(2 * kPi * low * m)) / (kPi * m);
    const double w = 0.42 - 0.5 * std::cos(2 * kPi * k / (n - 1)) + 0.08 * std::cos(4 * kPi * k / (n - 1));
    h[k] = band * w;
  }
  return h;
}

// A linear-phase FIR of odd length, its delay taken off: y[k] = sum h[t] x[k + half - t].
template <typename T>
std::vector<T> FilterCentred(const std::vector<T>& x, const std::vector<double>& h) {
  const int64_t half = static_cast<int64_t>(h.size() / 2), n = static_cast<int64_t>(x.size());
  std::vector<T> y(x.size(), T{});
  for (int64_t k = 0; k < n; ++k) {
    T sum{};
    for (int64_t t = 0; t < static_cast<int64_t>(h.size()); ++t) {
      const int64_t i = k + half - t;
      // Samples beyond either end count as zero. The output keeps the input's length and
      // positions, so level_change_at still points at the same moment after filtering.
      if (i >= 0 && i < n) sum += h[t] * x[i];
    }
    y[k] = sum;
  }
  return y;
}

}  // namespace

std::vector<std::complex<double>> FadingGains(size_t samples, double spread_hz, uint64_t seed) {
  // White complex Gaussian noise at a low rate through a Gaussian low-pass
  // (for a power spectrum Gaussian of standard deviation sigma, the
  // filter's impulse response is a Gaussian of standard deviation
  // 1 / (2 sqrt(2) pi sigma)), then interpolated to every sample.
  constexpr double kGainRate = 50.0;
  // The lower bound avoids dividing by zero: a spread of 0 gives a gain that hardly changes.
  const double sigma_hz = std::max(spread_hz, 1e-3) / 2.0;
  const double sigma_t = kGainRate / (2.0 * std::sqrt(2.0) * kPi * sigma_hz);  // in gain samples
  // The Gaussian is cut at four standard deviations. A spread of 1 Hz gives sigma_t of about
  // 11.25, so half is 46 and there are 93 taps.
  const int half = static_cast<int>(std::ceil(4.0 * sigma_t));
  std::vector<double> taps(2 * half + 1);
  double power = 0.0;
  for (int k = -half; k <= half; ++k) {
    taps[k + half] = std::exp(-0.5 * k * k / (sigma_t * sigma_t));
    power += taps[k + half] * taps[k + half];
  }
  for (double& t : taps) t /= std::sqrt(power);  // unit power out for unit power in
  // Interpolation reads gains k and k + 1, hence the two extra: 11025 samples get 52 gains, and
  // the last sample uses numbers 49 and 50.
  const size_t slow = static_cast<size_t>(static_cast<double>(samples) * kGainRate / kSampleRate) + 2;
  std::mt19937_64 random(seed);
  // The real and imaginary parts have variance 0.5 each, so the complex noise has power 1.
  std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
  // The extra length keeps white[k + t] in range for the last gain.
  std::vector<std::complex<double>> white(slow + taps.size());
  for (auto& w : white) w = {gauss(random), gauss(random)};
  std::vector<std::complex<double>> gains(slow);
  for (size_t k = 0; k < slow; ++k) {
    std::complex<double> sum = 0.0;
    for (size_t t = 0; t < taps.size(); ++t) sum += taps[t] * white[k + t];
    gains[k] = sum;
  }
  std::vector<std::complex<double>> out(samples);
  for (size_t n = 0; n < samples; ++n) {
    const double at = static_cast<double>(n) * kGainRate / kSampleRate;
    const size_t k = static_cast<size_t>(at);
    const double f = at - static_cast<double>(k);
    out[n] = (1.0 - f) * gains[k] + f * gains[k + 1];
  }
  return out;
}

std::vector<std::complex<double>> JakesGains(size_t samples, double max_doppler_hz, uint64_t seed) {
  // The sum of sinusoids of Zheng and Xiao: kWaves waves in each of the
  // real and imaginary parts, their arrival angles spread evenly round the
  // circle from a random start, each with a random phase. Its spectrum
  // tends to Jakes's, its autocorrelation to J0(2 pi fd t).
  constexpr int kWaves = 16;
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> uniform(-kPi, kPi);
  const double theta = uniform(random);
  std::array<double, kWaves> step_i{}, step_q{}, phase_i{}, phase_q{};
  for (int m = 0; m < kWaves; ++m) {
    const double alpha = (2 * kPi * (m + 1) - kPi + theta) / (4 * kWaves);
    step_i[m] = 2 * kPi * max_doppler_hz * std::cos(alpha) / kSampleRate;
    step_q[m] = 2 * kPi * max_doppler_hz * std::sin(alpha) / kSampleRate;
    phase_i[m] = uniform(random);
    phase_q[m] = uniform(random);
  }
  // Each part has power 1 / 2: the gain has power 1.
  const double scale = std::sqrt(1.0 / kWaves);
  std::vector<std::complex<double>> out(samples);
  for (size_t n = 0; n < samples; ++n) {
    const double t = static_cast<double>(n);
    double i = 0.0, q = 0.0;
    for (int m = 0; m < kWaves; ++m) {
      i += std::cos(step_i[m] * t + phase_i[m]);
      q += std::cos(step_q[m] * t + phase_q[m]);
    }
    out[n] = {scale * i, scale * q};
  }
  return out;
}

std::vector<uint8_t> SimulateChannel(const std::vector<uint8_t>& sent,
                                     const ChannelConditions& c) {
  std::vector<float> x(sent.size());
  for (size_t k = 0; k < sent.size(); ++k) x[k] = static_cast<float>(sent[k]) - 128.0f;

  if (c.clock_ppm != 0.0) x = Resample(x, 1.0 + c.clock_ppm * 1e-6);

  std::vector<double> y(x.begin(), x.end());
  const bool fading = c.fading.delay_ms > 0.0;
  if (c.offset_hz != 0.0 || c.drift_hz_per_s != 0.0 || fading) {
    // The analytic signal x + j H{x}.
    const std::vector<double> h = HilbertTaps();
    const int64_t n = static_cast<int64_t>(x.size());
    std::vector<std::complex<double>> a(x.size());
    for (int64_t k = 0; k < n; ++k) {
      double q = 0.0;
      for (int t = -kHilbertHalf; t <= kHilbertHalf; t += 2) {
        const int64_t i = k - t;
        if (i >= 0 && i < n) q += h[t + kHilbertHalf] * x[i];
      }
      a[k] = {x[k], q};
    }
    if (fading) {
      // Two paths of half the power each, the second one delayed.
      const double delay = c.fading.delay_ms * 1e-3 * kSampleRate;
      const int64_t whole = static_cast<int64_t>(std::floor(delay));
      const std::vector<double> taps = FractionalDelayTaps(16, delay - static_cast<double>(whole));
      const auto gains = c.fading.model == FadingModel::jakes ? JakesGains : FadingGains;
      const std::vector<std::complex<double>> g0 = gains(x.size(), c.fading.spread_hz, c.seed * 2 + 0x9e37);
      const std::vector<std::complex<double>> g1 = gains(x.size(), c.fading.spread_hz, c.seed * 2 + 0x9e38);
      std::vector<std::complex<double>> faded(a.size());
      for (int64_t k = 0; k < n; ++k) {
        std::complex<double> late = 0.0;
        for (int t = 0; t < static_cast<int>(taps.size()); ++t) {
          const int64_t i = k - whole - (t - 16);
          if (i >= 0 && i < n) late += taps[t] * a[i];
        }
        faded[k] = std::sqrt(0.5) * (g0[k] * a[k] + g1[k] * late);
      }
      a = std::move(faded);
    }
    const double step = 2 * kPi * c.offset_hz / kSampleRate;
    const double step_change = 2 * kPi * c.drift_hz_per_s / (kSampleRate * kSampleRate);
    double phase = 0.0;
    for (int64_t k = 0; k < n; ++k) {
      y[k] = (a[k] * std::polar(1.0, phase)).real();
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

  if (c.ssb_filter) y = FilterCentred(y, SsbTaps());

  std::vector<uint8_t> received(y.size());
  for (size_t k = 0; k < y.size(); ++k) {
    const bool after = c.level_change_at >= 0 && static_cast<int64_t>(k) >= c.level_change_at;
    const double v = std::round(y[k] * (after ? c.level_after : c.level)) + 128.0;
    received[k] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
  }
  return received;
}

}  // namespace morvane::testing
