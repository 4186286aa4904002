#pragma once
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane::dsp {

// The ring of what the front end measured, per sample since the start:
// the byte as captured, the discriminator's product, the tone's phase step
// as received through the band filter and through a short filter quick at
// edges, the mixer's offset from the band's middle, and running sums
// of the products and their magnitudes (entry n holds the sum over the
// samples before n), so a window's sum is two look-ups.
class StepRing {
 public:
  static constexpr int kSize = 16384;  // samples kept (1.5 s)

  StepRing();
  void Reset();
  // One sample: its byte, its product, its tone through either filter
  // (radians a sample, as received) and the mixer's offset from the band's
  // middle (the AFC) when it was mixed.
  void Push(uint8_t byte, std::complex<float> step, float tone_step, float edge_tone_step,
            float afc_step);
  // n samples so, all mixed with the same AFC.
  void Push(const uint8_t* bytes, const std::complex<float>* steps, const float* tone_steps,
            const float* edge_tone_steps, float afc_step, size_t n);
  // A sample before the band filter has filled: nothing measured.
  void PushEmpty(uint8_t byte);

  int64_t written() const { return written_; }
  uint8_t byte(int64_t n) const { return captured_[n & kMask]; }
  std::complex<float> step(int64_t n) const { return step_[n & kMask]; }
  float tone_step(int64_t n) const { return tone_[n & kMask]; }
  float edge_tone_step(int64_t n) const { return edge_tone_[n & kMask]; }
  float afc_step(int64_t n) const { return afc_[n & kMask]; }
  // The sums over [from, to).
  std::complex<double> StepSum(int64_t from, int64_t to) const {
    return step_sum_[to & kMask] - step_sum_[from & kMask];
  }
  double MagnitudeSum(int64_t from, int64_t to) const {
    return magnitude_sum_[to & kMask] - magnitude_sum_[from & kMask];
  }

 private:
  static constexpr int64_t kMask = kSize - 1;
  static_assert((kSize & kMask) == 0);
  int64_t written_ = 0;
  std::vector<uint8_t> captured_;
  std::vector<std::complex<float>> step_;
  std::vector<float> tone_;
  std::vector<float> edge_tone_;
  std::vector<float> afc_;
  std::vector<std::complex<double>> step_sum_;
  std::vector<double> magnitude_sum_;
};

}  // namespace morvane::dsp
