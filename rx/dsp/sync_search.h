#pragma once
#include <cstdint>

#include "rx/dsp/step_ring.h"

namespace morvane::dsp {

// What the ring says of the sync tone, with the AFC of now (`afc_step`,
// radians a sample) taken off; the ring's products are mixed down by
// `center_step` plus the AFC of their own time.
struct SyncReader {
  const StepRing& ring;
  double center_step;
  double afc_step;

  // The phase step of the window [from, to).
  double WindowStep(int64_t from, int64_t to) const;
  // Whether the window [from, to) holds one steady tone: the products'
  // sum at least `least` of the sum of their magnitudes.
  bool Coherent(int64_t from, int64_t to, double least) const;
  // How much sample n looks like the sync tone: 1 up to 30% of the way
  // to black, 0 from 70% on (0 where nothing was received).
  double Score(int64_t n) const;
  // Whether a sync line starts at u: its window one steady tone within
  // `hold_step` of the sync tone, the line after it only picture tones
  // above it. `tone` gets the sync line's step as received.
  bool SyncLineAt(int64_t u, double hold_step, double& tone) const;
};

}  // namespace morvane::dsp
