/*
 * Cuts a line into slots by stretching the slot table to the measured line length, and reads each
 * slot's step from the angle of its summed products. Estimate calls StepOver once for the porch
 * and once for each picture slot, over stretches that meet edge to edge.
 */
#include "rx/dsp/slot_estimator.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "rx/demodulator_parts.h"
#include "rx/dsp/discriminator.h"

namespace morvane::dsp {

double SlotEstimator::StepOver(const StepRing& ring, double a, double b, double center_step,
                               double afc_step, double* strength) {
  const std::complex<double> sum = SumOver(a, b, [&](int64_t n) { return ring.step(n); });
  const int64_t first = static_cast<int64_t>(std::floor(a + 0.5));
  // Dividing by the length lets the long porch and a short slot be compared; b must lie above a.
  if (strength) *strength = std::abs(sum) / (b - a);
  // The ring's correction at the first sample is put back before the caller's is taken off.
  return FastAngle(static_cast<float>(sum.imag()), static_cast<float>(sum.real())) + center_step +
         ring.afc_step(first) - afc_step;
}

void SlotEstimator::Estimate(const StepRing& ring, double line_start, double line_length,
                             double center_step, double afc_step,
                             std::array<double, kSlots>& steps,
                             std::array<double, kSlots>* strengths) {
  const double scale = line_length / kLineSamples;
  // Sample i covers i - 0.5 to i + 0.5, hence the half.
  auto at = [&](int i) { return line_start + (i - 0.5) * scale; };
  double strength = 0.0;
  const double porch =
      StepOver(ring, at(0), at(kSlotStart[kPorchSlots]), center_step, afc_step, &strength);
  for (int k = 0; k < kPorchSlots; ++k) {
    steps[k] = porch;
    if (strengths) (*strengths)[k] = strength;
  }
  for (int k = kPorchSlots; k < kSlots; ++k) {
    steps[k] = StepOver(ring, at(kSlotStart[k]), at(kSlotStart[k + 1]), center_step, afc_step,
                        &strength);
    if (strengths) (*strengths)[k] = strength;
  }
}

}  // namespace morvane::dsp
