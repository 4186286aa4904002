#include "station/audio_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/audio_format.h"

namespace morvane {

struct SpectrumPlan {
  float* in = nullptr;
  fftwf_complex* out = nullptr;
  fftwf_plan plan = nullptr;
};

void SpectrumPlanDeleter::operator()(SpectrumPlan* p) const {
  if (p->plan) fftwf_destroy_plan(p->plan);
  fftwf_free(p->in);
  fftwf_free(p->out);
  delete p;
}

namespace {

constexpr double kPi = 3.14159265358979323846;
// Where the noise is read: above the white tone and its sidebands, below
// the top of the band, and the band the ratio counts it in.
constexpr double kNoiseFromHz = 3400.0;
constexpr double kNoiseToHz = 5000.0;
constexpr double kNoiseBandHz = 2500.0;
// The picture's band for the squelch, and the noise below it.
constexpr double kPictureFromHz = 800.0;
constexpr double kPictureToHz = 2800.0;
constexpr double kLowNoiseFromHz = 300.0;
constexpr double kLowNoiseToHz = 750.0;

// Samples from the start to the end of row k: ten rows a second of audio,
// whole samples, none lost to rounding.
int64_t RowEnd(int64_t k) { return (k + 1) * kSampleRate / kSpectrumRowsPerSecond; }

void MakeRow(Spectrum& s) {
  SpectrumPlan& p = *s.plan;
  const int start = static_cast<int>(s.samples % kSpectrumSize);  // the oldest sample
  for (int k = 0; k < kSpectrumSize; ++k)
    p.in[k] = s.recent[(start + k) % kSpectrumSize] * s.window[k];
  fftwf_execute(p.plan);
  // One-sided mean squares: the bins add up to the windowed power.
  const float scale = 1.0f / (static_cast<float>(kSpectrumSize) * s.window_power);
  float* slot = &s.last_rows[(s.rows % kSpectrumAverageRows) * kSpectrumBins];
  for (int k = 0; k < kSpectrumBins; ++k) {
    const float re = p.out[k][0], im = p.out[k][1];
    const float twice = (k == 0 || k == kSpectrumBins - 1) ? 1.0f : 2.0f;
    s.row[k] = slot[k] = (re * re + im * im) * scale * twice;
  }
  s.block_power[s.rows % kSpectrumAverageRows] =
      s.block_samples > 0 ? s.block_sum / s.block_samples : 0.0;
  s.block_sum = 0.0;
  s.block_samples = 0;
  ++s.rows;
  if (s.hooks.row_made) s.hooks.row_made(s.row.data(), kSpectrumBins);
}

// The median power of the bins from `from` to `to` Hz, a Hz.
double MedianDensity(const std::vector<float>& power, double from, double to) {
  std::vector<float> bins;
  for (int k = 0; k < kSpectrumBins; ++k)
    if (BinHz(k) >= from && BinHz(k) <= to) bins.push_back(power[k]);
  std::nth_element(bins.begin(), bins.begin() + bins.size() / 2, bins.end());
  return bins[bins.size() / 2] / BinHz(1);
}

}  // namespace

Spectrum::Spectrum() : plan(new SpectrumPlan) {
  plan->in = fftwf_alloc_real(kSpectrumSize);
  plan->out = fftwf_alloc_complex(kSpectrumBins);
  // FFTW_ESTIMATE: the plan is made at once, without trying transforms
  // (which would overwrite the buffers and take a while at start).
  plan->plan = fftwf_plan_dft_r2c_1d(kSpectrumSize, plan->in, plan->out, FFTW_ESTIMATE);
  for (int k = 0; k < kSpectrumSize; ++k) {
    window[k] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * k / kSpectrumSize));
    window_power += window[k] * window[k];
  }
}

void SpectrumSamples(Spectrum& s, const uint8_t* bytes, size_t n) {
  int64_t row_end = RowEnd(s.rows);
  for (size_t i = 0; i < n; ++i) {
    const float v = static_cast<float>(bytes[i]) - 128.0f;
    s.recent[s.samples % kSpectrumSize] = v;
    ++s.samples;
    s.block_sum += static_cast<double>(v) * v;
    ++s.block_samples;
    if (s.samples >= row_end) {
      MakeRow(s);
      row_end = RowEnd(s.rows);
    }
  }
}

std::vector<float> AverageSpectrum(const Spectrum& s) {
  const int64_t rows = std::min<int64_t>(s.rows, kSpectrumAverageRows);
  if (rows == 0) return {};
  std::vector<float> mean(kSpectrumBins, 0.0f);
  for (int64_t r = 0; r < rows; ++r)
    for (int k = 0; k < kSpectrumBins; ++k) mean[k] += s.last_rows[r * kSpectrumBins + k];
  for (float& v : mean) v /= static_cast<float>(rows);
  return mean;
}

double InputLevelDbfs(const Spectrum& s) {
  const int64_t rows = std::min<int64_t>(s.rows, kSpectrumAverageRows);
  double sum = 0.0;
  for (int64_t r = 0; r < rows; ++r) sum += s.block_power[r];
  if (rows == 0 || sum <= 0.0) return -INFINITY;
  return 10.0 * std::log10(sum / rows / (128.0 * 128.0));
}

double BinHz(int bin) { return static_cast<double>(bin) * kSampleRate / kSpectrumSize; }

SnrEstimate EstimateSnr(const std::vector<float>& power) {
  if (power.size() != static_cast<size_t>(kSpectrumBins)) return {};
  const double bin_hz = BinHz(1);
  std::vector<float> noise;
  for (int k = 0; k < kSpectrumBins; ++k)
    if (BinHz(k) >= kNoiseFromHz && BinHz(k) <= kNoiseToHz) noise.push_back(power[k]);
  std::nth_element(noise.begin(), noise.begin() + noise.size() / 2, noise.end());
  // The median, not the mean: a stray tone or a click in that range moves
  // it little. Averaged over ten rows, a bin's power in noise has its
  // median within a few percent of its mean.
  const double density = noise[noise.size() / 2] / bin_hz;  // a Hz
  double total = 0.0;
  for (int k = 1; k < kSpectrumBins; ++k) total += power[k];
  const double signal = total - density * BinHz(kSpectrumBins - 1);
  if (density <= 0.0 || signal <= 0.0) return {};
  return {true, 10.0 * std::log10(signal / (density * kNoiseBandHz))};
}

SnrEstimate EstimatePictureSnr(const std::vector<float>& power) {
  if (power.size() != static_cast<size_t>(kSpectrumBins)) return {};
  const double density = std::max(MedianDensity(power, kLowNoiseFromHz, kLowNoiseToHz),
                                   MedianDensity(power, kNoiseFromHz, kNoiseToHz));
  double in_band = 0.0;
  int bins = 0;
  for (int k = 0; k < kSpectrumBins; ++k) {
    if (BinHz(k) < kPictureFromHz || BinHz(k) > kPictureToHz) continue;
    in_band += power[k];
    ++bins;
  }
  const double signal = in_band - density * bins * BinHz(1);
  if (density <= 0.0 || signal <= 0.0) return {};
  return {true, 10.0 * std::log10(signal / (density * kNoiseBandHz))};
}

}  // namespace morvane
