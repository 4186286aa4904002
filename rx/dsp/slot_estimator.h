#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>

#include "common/signal_format.h"
#include "rx/demodulator_parts.h"
#include "rx/dsp/step_ring.h"

namespace morvane::dsp {

inline constexpr int kSlots = kLineSlots;  // pixel slots of a line (kSlotStart, kSlotOf)

// The products over [a, b) of continuous sample time summed, a sample
// weighed by how much of it lies inside; product(n) is sample n's.
template <typename Product>
std::complex<double> SumOver(double a, double b, Product product) {
  std::complex<double> sum = 0.0;
  const int64_t first = static_cast<int64_t>(std::floor(a + 0.5));
  const int64_t last = static_cast<int64_t>(std::floor(b + 0.5));
  for (int64_t n = first; n <= last; ++n) {
    const double w = std::min(b, n + 0.5) - std::max(a, n - 0.5);
    if (w > 0.0) sum += w * std::complex<double>(product(n));
  }
  return sum;
}

// The tone of each slot of a line: the discriminator's products summed
// over the slot's own stretch of continuous sample time (a ring sample
// weighed by how much of it lies inside, so a slot of 1.65 samples takes
// its share of the samples at its edges), and the angle of that sum. The
// porch is taken as one (slots 0..2 carry nothing else).
struct SlotEstimator {
  // Steps (radians a sample) as received, with `afc_step` taken off, of
  // the line that starts at `line_start` (ring samples) and lasts
  // `line_length`; the ring holds the products mixed down by center_step.
  static void Estimate(const StepRing& ring, double line_start, double line_length,
                       double center_step, double afc_step, std::array<double, kSlots>& steps,
                       std::array<double, kSlots>* strengths = nullptr);
  // The step of [a, b) of continuous sample time.
  // `strength`, when given, gets the magnitude of the products' sum per
  // sample of the stretch.
  static double StepOver(const StepRing& ring, double a, double b, double center_step,
                         double afc_step, double* strength = nullptr);
};

// The sine of the step's distance from the exact receiver's oscillator, by
// its series: every tone lies within a radian and a half of it.
inline double SineFromOscillator(double step) {
  const double x = std::clamp(step - kOscillatorStep, -1.5, 1.5), x2 = x * x;
  return x * (1.0 - x2 / 6.0 *
                        (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0 * (1.0 - x2 / 110.0)))));
}

// What the exact receiver makes of a steady tone of this step (its
// oscillator, its sine, the contrast and brightness). Inline: a line's
// slots then run through it as vectors.
inline float ValueOfStep(int contrast, int brightness, double step) {
  return static_cast<float>(contrast * SineFromOscillator(step) + brightness);
}

}  // namespace morvane::dsp
