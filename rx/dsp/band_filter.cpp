#include "rx/dsp/band_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace morvane::dsp {

std::vector<float> DesignLowPass(int taps, double edge_hz, double sample_rate) {
  if (taps < 1 || taps % 2 == 0) throw std::invalid_argument("a low-pass needs an odd number of taps");
  const double pi = std::numbers::pi;
  const double fc = edge_hz / sample_rate;
  const int middle = (taps - 1) / 2;
  std::vector<double> h(static_cast<size_t>(taps));
  double sum = 0.0;
  for (int k = 0; k < taps; ++k) {
    const double m = k - middle;
    const double sinc = m == 0 ? 2.0 * fc : std::sin(2.0 * pi * fc * m) / (pi * m);
    const double w = taps == 1 ? 1.0
                               : 0.42 - 0.5 * std::cos(2.0 * pi * k / (taps - 1)) +
                                     0.08 * std::cos(4.0 * pi * k / (taps - 1));
    h[k] = sinc * w;
    sum += h[k];
  }
  std::vector<float> out(h.size());
  for (size_t k = 0; k < h.size(); ++k) out[k] = static_cast<float>(h[k] / sum);
  return out;
}

void ShapeLikeBand(const std::vector<float>& taps, const std::complex<float>* in, int n,
                   std::complex<float>* out) {
  const int count = n - static_cast<int>(taps.size()) + 1;
  for (int k = 0; k < count; ++k) {
    float re = 0.0f, im = 0.0f;
    for (size_t j = 0; j < taps.size(); ++j) {
      re += taps[j] * in[k + static_cast<int>(j)].real();
      im += taps[j] * in[k + static_cast<int>(j)].imag();
    }
    out[k] = {re, im};
  }
}

BandFilter::BandFilter(std::vector<float> taps) : taps_(std::move(taps)) {
  if (taps_.empty() || taps_.size() % 2 == 0)
    throw std::invalid_argument("the band filter needs an odd number of taps");
  cells_i_.assign(taps_.size() - 1 + kRun, 0.0f);
  cells_q_.assign(taps_.size() - 1 + kRun, 0.0f);
}

void BandFilter::Reset() {
  std::fill(cells_i_.begin(), cells_i_.end(), 0.0f);
  std::fill(cells_q_.begin(), cells_q_.end(), 0.0f);
}

void BandFilter::Process(const float* in_i, const float* in_q, size_t n, float* out_i,
                         float* out_q) {
  const size_t history = taps_.size() - 1;
  const int half = delay();
  while (n > 0) {
    const size_t run = std::min(n, kRun);
    std::copy(in_i, in_i + run, cells_i_.begin() + history);
    std::copy(in_q, in_q + run, cells_q_.begin() + history);
    // The taps are symmetric: the two cells of a pair are added first.
    const float* ci = cells_i_.data();
    const float* cq = cells_q_.data();
    for (size_t k = 0; k < run; ++k) {
      out_i[k] = taps_[half] * ci[k + half];
      out_q[k] = taps_[half] * cq[k + half];
    }
    for (int t = 0; t < half; ++t) {
      const float h = taps_[t];
      const float* early_i = ci + t;
      const float* late_i = ci + (history - t);
      const float* early_q = cq + t;
      const float* late_q = cq + (history - t);
      for (size_t k = 0; k < run; ++k) {
        out_i[k] += h * (early_i[k] + late_i[k]);
        out_q[k] += h * (early_q[k] + late_q[k]);
      }
    }
    std::copy(cells_i_.begin() + run, cells_i_.begin() + run + history, cells_i_.begin());
    std::copy(cells_q_.begin() + run, cells_q_.begin() + run + history, cells_q_.begin());
    in_i += run;
    in_q += run;
    out_i += run;
    out_q += run;
    n -= run;
  }
}

}  // namespace morvane::dsp
