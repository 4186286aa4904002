#pragma once
#include <array>

#include "common/signal_format.h"
#include "rx/dsp/step_ring.h"

namespace morvane::dsp {

inline constexpr int kSlots = kLineSlots;  // pixel slots of a line (kSlotStart, kSlotOf)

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

// What the exact receiver makes of a steady tone of this step (its
// oscillator, its sine, the contrast and brightness).
float ValueOfStep(int contrast, int brightness, double step);

}  // namespace morvane::dsp
