#include "rx/dsp/equaliser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <utility>

namespace morvane::dsp {

Equaliser::Equaliser() {
  for (int k = 0; k < kSize / 2; ++k) {
    const double angle = -2.0 * std::numbers::pi * k / kSize;
    twiddles_[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
  }
  int bits = 0;
  while ((1 << bits) < kSize) ++bits;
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

void Equaliser::Transform(std::complex<float>* x, bool inverse) const {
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

namespace {
double Knob(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v ? std::atof(v) : fallback;
}
}  // namespace

void Equaliser::SetChannel(const std::complex<float>* taps, const std::complex<float>* correlation,
                           int reach, double floor) {
  static const double kF = Knob("EQ_FLOOR", -1.0);
  static const double kConf = Knob("EQ_CONF", 0.05);
  static const int kMainFrom = static_cast<int>(Knob("EQ_MAIN_FROM", -6));
  static const int kMainTo = static_cast<int>(Knob("EQ_MAIN_TO", 3));
  if (kF >= 0.0) floor = kF;
  std::array<std::complex<float>, kSize> h{}, spectrum{};
  for (int k = -reach; k <= reach; ++k) {
    const size_t at = static_cast<size_t>((k + kSize) % kSize);
    h[at] = taps[k + reach];
    // The correlation tapered (Blackman), so that its spectrum stays positive.
    const double x = static_cast<double>(k) / (reach + 1);
    const double taper = 0.42 + 0.5 * std::cos(std::numbers::pi * x) + 0.08 * std::cos(2.0 * std::numbers::pi * x);
    spectrum[at] = correlation[k + reach] * static_cast<float>(taper);
  }
  Transform(h.data(), false);
  Transform(spectrum.data(), true);
  double mean = 0.0, most = 0.0;
  for (int k = 0; k < kSize; ++k) {
    mean += std::norm(h[k]);
    most = std::max(most, static_cast<double>(spectrum[k].real()));
  }
  mean /= kSize;
  if (!(mean > 0.0) || !(most > 0.0)) {
    Reset();
    return;
  }
  // The main path: one delay and gain near the timing, fitted to the
  // response where the tone has power.
  double best = -1.0, lag = 0.0;
  std::complex<double> gain = 0.0;
  double weight = 0.0;
  for (int k = 0; k < kSize; ++k) weight += std::max(0.0, static_cast<double>(spectrum[k].real()));
  for (double tau = kMainFrom; tau <= kMainTo; tau += 0.25) {
    std::complex<double> sum = 0.0;
    for (int k = 0; k < kSize; ++k) {
      const double power = std::max(0.0, static_cast<double>(spectrum[k].real()));
      if (power < 1e-3 * most) continue;
      const double w = 2.0 * std::numbers::pi * (k < kSize / 2 ? k : k - kSize) / kSize;
      sum += power * std::complex<double>(h[k]) * std::polar(1.0, w * tau);
    }
    if (std::abs(sum) > best) {
      best = std::abs(sum);
      lag = tau;
      gain = sum / weight;
    }
  }
  static int calls = 0;
  if (std::getenv("EQ_DEBUG") && ++calls % 300 == 0) {
    std::fprintf(stderr, "lag %.2f gain %.2f |", lag, std::abs(gain));
    for (int hz = -700; hz <= 700; hz += 50) {
      const int k = (hz * kSize / 11025 + kSize) % kSize;
      std::fprintf(stderr, " %d:%.1f/%.0f/%.2f", hz, std::abs(h[k]), std::arg(h[k]) * 57.3, spectrum[k].real() / most);
    }
    std::fprintf(stderr, "\n");
  }
  std::array<std::complex<float>, kSize> main{};
  for (int k = 0; k < kSize; ++k) {
    const double w = 2.0 * std::numbers::pi * (k < kSize / 2 ? k : k - kSize) / kSize;
    main[k] = std::complex<float>(gain * std::polar(1.0, -w * lag));
  }
  for (int k = 0; k < kSize; ++k) {
    const std::complex<double> hk(h[k]), mk(main[k]);
    const double power = std::max(0.0, static_cast<double>(spectrum[k].real()));
    const double known = power / (power + kConf * most);
    const std::complex<double> inverse = mk * std::conj(hk) / (std::norm(hk) + floor * mean);
    response_[k] = std::complex<float>((known * inverse + (1.0 - known)) / static_cast<double>(kSize));
  }
}

void Equaliser::SetPaths(std::complex<double> q, double lag, double floor) {
  static const double kF = Knob("EQ_FLOOR", -1.0);
  if (kF >= 0.0) floor = kF;
  const double mean = 1.0 + std::norm(q);
  for (int k = 0; k < kSize; ++k) {
    const double w = 2.0 * std::numbers::pi * (k < kSize / 2 ? k : k - kSize) / kSize;
    const std::complex<double> h = 1.0 + q * std::polar(1.0, -w * lag);
    response_[k] = std::complex<float>(std::conj(h) / (std::norm(h) + floor * mean) / static_cast<double>(kSize));
  }
}

void Equaliser::Process(const std::complex<float>* z, int n, std::complex<float>* out) {
  if (std::getenv("EQ_IDENT")) { for (int k = 0; k < n; ++k) out[k] = z[k]; return; }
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
