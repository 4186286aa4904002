#pragma once
#include <array>

#include "rx/dsp/step_ring.h"

namespace morvane::dsp {

inline constexpr int kSlots = 80;        // pixel slots of a line
inline constexpr int kPorchSlots = 3;    // slots 0..2: the porch
inline constexpr int kSlotLine = 132;    // samples of a nominal line

// The first sample of each slot within a nominal line (as the transmitter
// steps its slots), and 132 at the end.
constexpr std::array<int, kSlots + 1> SlotStarts() {
  std::array<int, kSlots + 1> starts{};
  const double samples_per_pixel = kSlotLine * 0.0125;
  int slot = 0;
  for (int i = 0; i < kSlotLine; ++i) {
    if (i >= samples_per_pixel * slot) starts[slot++] = i;
  }
  starts[kSlots] = kSlotLine;
  return starts;
}
inline constexpr std::array<int, kSlots + 1> kSlotStart = SlotStarts();

// The slot of each sample of a nominal line.
constexpr std::array<int, kSlotLine> SlotsOfSamples() {
  std::array<int, kSlotLine> of{};
  for (int k = 0; k < kSlots; ++k)
    for (int i = kSlotStart[k]; i < kSlotStart[k + 1]; ++i) of[i] = k;
  return of;
}
inline constexpr std::array<int, kSlotLine> kSlotOf = SlotsOfSamples();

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
                       double center_step, double afc_step, std::array<double, kSlots>& steps);
  // The step of [a, b) of continuous sample time.
  static double StepOver(const StepRing& ring, double a, double b, double center_step,
                         double afc_step);
};

// What the exact receiver makes of a steady tone of this step (its
// oscillator, its sine, the contrast and brightness).
float ValueOfStep(int contrast, int brightness, double step);

}  // namespace morvane::dsp
