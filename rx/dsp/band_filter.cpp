#include "rx/dsp/band_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "rx/dsp/vector_clones.h"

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
    // A single tap would divide by taps - 1 = 0, so it goes without the window.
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

MORVANE_VECTOR_CLONES void ShapeLikeBand(const std::vector<float>& taps, const std::complex<float>* in, int n,
                   std::complex<float>* out) {
  const int tap_count = static_cast<int>(taps.size());
  const int count = n - tap_count + 1;
  if (count <= 0) return;
  // Both halves of a sample take the same taps: as floats, output m is
  // sum_j taps[j] x[m + 2 j], so the outputs side by side run as vectors,
  // a block of them held while the taps go by (each output summed in tap
  // order all the same).
  const float* x = reinterpret_cast<const float*>(in);
  float* y = reinterpret_cast<float*>(out);
  const int floats = 2 * count;
  constexpr int kBlock = 32;
  auto block = [&](int m) {
    std::array<float, kBlock> sum{};
    for (int j = 0; j < tap_count; ++j) {
      const float h = taps[static_cast<size_t>(j)];
      const float* from = x + m + 2 * j;
      for (int i = 0; i < kBlock; ++i) sum[i] += h * from[i];
    }
    std::copy(sum.begin(), sum.end(), y + m);
  };
  int m = 0;
  for (; m + kBlock <= floats; m += kBlock) block(m);
  if (m == floats) return;
  // The last block ends on the last output (those it shares with the
  // block before come out the same again).
  if (floats >= kBlock) {
    block(floats - kBlock);
    return;
  }
  for (; m < floats; ++m) {
    float sum = 0.0f;
    for (int j = 0; j < tap_count; ++j) sum += taps[static_cast<size_t>(j)] * x[m + 2 * j];
    y[m] = sum;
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

namespace {

// One half (I or Q) of the band filter over a run: out[k] from cells[k ..
// k + 2 half]. The taps are symmetric: the two cells of a pair are added
// first. A block of outputs is held while the taps go by, so the outputs
// side by side run as vectors; each is summed in the same order, the
// middle tap first.
MORVANE_VECTOR_CLONES void FilterRun(const float* taps, int half, const float* cells, size_t run, float* out) {
  const int history = 2 * half;
  constexpr size_t kBlock = 32;
  auto block = [&](size_t m) {
    std::array<float, kBlock> sum;
    const float* middle = cells + m + half;
    for (size_t i = 0; i < kBlock; ++i) sum[i] = taps[half] * middle[i];
    for (int t = 0; t < half; ++t) {
      const float h = taps[t];
      const float* early = cells + m + t;
      const float* late = cells + m + (history - t);
      for (size_t i = 0; i < kBlock; ++i) sum[i] += h * (early[i] + late[i]);
    }
    std::copy(sum.begin(), sum.end(), out + m);
  };
  size_t m = 0;
  for (; m + kBlock <= run; m += kBlock) block(m);
  if (m == run) return;
  // The last block ends on the run's end (the outputs it shares with the
  // block before come out the same again).
  if (run >= kBlock) {
    block(run - kBlock);
    return;
  }
  for (; m < run; ++m) {
    float sum = taps[half] * cells[m + half];
    for (int t = 0; t < half; ++t) sum += taps[t] * (cells[m + t] + cells[m + (history - t)]);
    out[m] = sum;
  }
}

}  // namespace

void BandFilter::Process(const float* in_i, const float* in_q, size_t n, float* out_i,
                         float* out_q) {
  const size_t history = taps_.size() - 1;
  const int half = delay();
  while (n > 0) {
    const size_t run = std::min(n, kRun);
    std::copy(in_i, in_i + run, cells_i_.begin() + history);
    std::copy(in_q, in_q + run, cells_q_.begin() + history);
    FilterRun(taps_.data(), half, cells_i_.data(), run, out_i);
    FilterRun(taps_.data(), half, cells_q_.data(), run, out_q);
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
