/*
 * Records the front end's measurements in a ring indexed by the sample number modulo its size.
 * Push extends the running sums while PushEmpty starts them again from zero, so a window sum must
 * not reach from measured samples across an empty one.
 */
#include "rx/dsp/step_ring.h"

#include <algorithm>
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
  // The sums are written one entry ahead: entry n + 1 includes sample n. This overwrites the
  // oldest sum, so StepSum and MagnitudeSum can reach back 16383 samples, one fewer than the other
  // tracks.
  const int64_t at = written_ & kMask, next = (written_ + 1) & kMask;
  captured_[at] = byte;
  step_[at] = step;
  tone_[at] = tone_step;
  edge_tone_[at] = edge_tone_step;
  afc_[at] = afc_step;
  step_sum_[next] = step_sum_[at] + std::complex<double>(step);
  magnitude_sum_[next] =
      magnitude_sum_[at] + std::sqrt(static_cast<double>(step.real() * step.real() +
                                                         step.imag() * step.imag()));
  ++written_;
}

void StepRing::PushEmpty(uint8_t byte) {
  const int64_t at = written_ & kMask, next = (written_ + 1) & kMask;
  captured_[at] = byte;
  step_[at] = 0.0f;
  afc_[at] = 0.0f;
  // Far from any tone: no run of sync tone reaches back before the start.
  tone_[at] = edge_tone_[at] = 10.0f;
  step_sum_[next] = 0.0;
  magnitude_sum_[next] = 0.0;
  ++written_;
}

}  // namespace morvane::dsp
