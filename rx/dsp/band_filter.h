#pragma once
#include <complex>
#include <cstddef>
#include <vector>

namespace morvane::dsp {

// The taps of a linear-phase low-pass: a Blackman-windowed sinc with its
// -6 dB point at edge_hz, `taps` of them (odd), summing to 1 (unity gain
// at 0 Hz).
std::vector<float> DesignLowPass(int taps, double edge_hz, double sample_rate);

// The band filter: a symmetric FIR low-pass run over the mixed-down
// signal (I and Q alike), so it passes a band around the mixer's tone.
// Its delay is (taps - 1) / 2 samples.
// A window filtered by the band filter's taps at once, without its delay:
// out[k] = sum_j taps[j] in[k + j], for the n - taps + 1 samples of out
// whose taps all fall on the n of in. So a line made again from its
// decisions looks as the band filter left the received line.
void ShapeLikeBand(const std::vector<float>& taps, const std::complex<float>* in, int n,
                   std::complex<float>* out);

class BandFilter {
 public:
  explicit BandFilter(std::vector<float> taps);
  void Reset();
  // n outputs from n inputs; the filter's history carries across calls.
  void Process(const float* in_i, const float* in_q, size_t n, float* out_i, float* out_q);
  int delay() const { return static_cast<int>(taps_.size() - 1) / 2; }
  const std::vector<float>& taps() const { return taps_; }

 private:
  static constexpr size_t kRun = 256;  // inputs filtered at a time
  std::vector<float> taps_;
  // The last taps - 1 inputs before the run, then the run.
  std::vector<float> cells_i_, cells_q_;
};

}  // namespace morvane::dsp
