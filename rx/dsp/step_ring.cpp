/*
 * Stores each sample's data in parallel rings that share one write count, beside running sums of
 * the products and their magnitudes. The sums lie one entry ahead: the entry at a sample's place
 * holds the total before that sample, so the difference of two entries is the sum over the samples
 * between them. Push carries on from the total at the write position, while PushEmpty starts the
 * totals again from zero.
 */
#include "rx/dsp/step_ring.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace morvane::dsp {

StepRing::StepRing()
    : captured_(kSize), step_(kSize), tone_(kSize), edge_tone_(kSize), afc_(kSize), step_sum_(kSize),
      magnitude_sum_(kSize) {}

void StepRing::Reset() {
  written_ = 0;
  std::fill(captured_.begin(), captured_.end(), uint8_t{0});
  std::fill(step_.begin(), step_.end(), std::complex<float>{});
  std::fill(tone_.begin(), tone_.end(), 0.0f);
  std::fill(edge_tone_.begin(), edge_tone_.end(), 0.0f);
  std::fill(afc_.begin(), afc_.end(), 0.0f);
  std::fill(step_sum_.begin(), step_sum_.end(), std::complex<double>{});
  std::fill(magnitude_sum_.begin(), magnitude_sum_.end(), 0.0);
}

void StepRing::Push(uint8_t byte, std::complex<float> step, float tone_step, float edge_tone_step,
                    float afc_step) {
  Push(&byte, &step, &tone_step, &edge_tone_step, afc_step, 1);
}

void StepRing::Push(const uint8_t* bytes, const std::complex<float>* steps, const float* tone_steps,
                    const float* edge_tone_steps, float afc_step, size_t n) {
  constexpr size_t kPiece = 256;
  std::array<double, kPiece> magnitude;
  while (n > 0) {
    // A piece up to the ring's end: the sample's own entries are then side
    // by side, and the running sums run on in registers.
    const int64_t at = written_ & kMask;
    // In a ring of 1024 with 100 places left, 600 samples go in as pieces of 100, 256 and 244.
    const size_t piece = std::min({n, kPiece, static_cast<size_t>(kSize - at)});
    std::copy(bytes, bytes + piece, captured_.begin() + at);
    std::copy(steps, steps + piece, step_.begin() + at);
    std::copy(tone_steps, tone_steps + piece, tone_.begin() + at);
    std::copy(edge_tone_steps, edge_tone_steps + piece, edge_tone_.begin() + at);
    // One correction covers the whole call, so a caller must split its samples where the
    // correction changes.
    std::fill(afc_.begin() + at, afc_.begin() + at + static_cast<int64_t>(piece), afc_step);
    for (size_t k = 0; k < piece; ++k)
      magnitude[k] = std::sqrt(static_cast<double>(steps[k].real() * steps[k].real() +
                                                   steps[k].imag() * steps[k].imag()));
    std::complex<double> step_sum = step_sum_[at];
    double magnitude_sum = magnitude_sum_[at];
    for (size_t k = 0; k < piece; ++k) {
      // After the last place in the ring the total wraps to entry 0, which is where the next piece
      // picks it up.
      const int64_t next = (at + static_cast<int64_t>(k) + 1) & kMask;
      step_sum = {step_sum.real() + static_cast<double>(steps[k].real()),
                  step_sum.imag() + static_cast<double>(steps[k].imag())};
      magnitude_sum += magnitude[k];
      step_sum_[next] = step_sum;
      magnitude_sum_[next] = magnitude_sum;
    }
    written_ += static_cast<int64_t>(piece);
    bytes += piece;
    steps += piece;
    tone_steps += piece;
    edge_tone_steps += piece;
    n -= piece;
  }
}

void StepRing::PushEmpty(uint8_t byte) {
  const int64_t at = written_ & kMask, next = (written_ + 1) & kMask;
  captured_[at] = byte;
  step_[at] = 0.0f;
  afc_[at] = 0.0f;
  // Far from any tone: no run of sync tone reaches back before the start.
  tone_[at] = edge_tone_[at] = 10.0f;
  // Sums taken as differences are valid only between entries after the latest empty sample, as the
  // total does not carry across it.
  step_sum_[next] = 0.0;
  magnitude_sum_[next] = 0.0;
  ++written_;
}

}  // namespace morvane::dsp
