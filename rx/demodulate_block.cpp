#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "rx/demodulator_parts.h"
#include "rx/fm_demodulator.h"
#include "rx/quadrature_products.h"

namespace morvane {

// The chain stage by stage over a run of samples: each stage is a loop
// over the run that the compiler can spread over vector lanes, and every
// value is formed from the same operands in the same order as in
// DemodulateValue, so the results agree to the last bit.
void DemodulateBlock(FmDemodulator& demod, PeakTracker& peaks, const uint8_t* bytes, size_t n,
                     float* values) {
  // Each line as one sequence: its 23 cells before the run, then the
  // run's new cells; sample k sees cells k + 1 .. k + 23. Held as doubles
  // (exact for every float) so that each cell is converted only once.
  alignas(32) double hp[kFilterTaps + kDemodBlock];
  alignas(32) double q_line[kFilterTaps + kDemodBlock];
  alignas(32) double i_line[kFilterTaps + kDemodBlock];
  alignas(32) float y[kDemodBlock];
  alignas(32) double phase[kDemodBlock];
  alignas(32) bool rough[kDemodBlock];
  // The low-pass outputs (floats, held as doubles), one cell late: cell 0
  // holds last_i / last_q.
  alignas(32) double i_out[kDemodBlock + 1];
  alignas(32) double q_out[kDemodBlock + 1];
  double* const hp_new = hp + kFilterTaps;
  double* const q_new = q_line + kFilterTaps;
  double* const i_new = i_line + kFilterTaps;

  std::copy(demod.hp_delay.begin(), demod.hp_delay.end(), hp);
  std::copy(demod.q_delay.begin(), demod.q_delay.end(), q_line);
  std::copy(demod.i_delay.begin(), demod.i_delay.end(), i_line);

  // The two running chains, peak tracking (maximum first) and the
  // oscillator, in one loop so that they overlap. A float difference is
  // the double one rounded to float: double has more than twice float's
  // precision.
  float maximum = peaks.maximum;
  float minimum = peaks.minimum;
  double p = demod.osc_phase;
  for (size_t k = 0; k < n; ++k) {
    const float x = static_cast<float>(static_cast<int32_t>(bytes[k]) - 128);
    hp_new[k] = x;
    maximum = RaisedMaximum(maximum, x) - kPeakDrift;
    minimum = LoweredMinimum(minimum, x) + kPeakDrift;
    p = WrappedPhase(p + kOscillatorStep);
    phase[k] = p;
  }
  peaks.maximum = maximum;
  peaks.minimum = minimum;
  demod.osc_phase = p;

  for (size_t k = 0; k < n; ++k) y[k] = static_cast<float>(FoldedSum(hp + k + 1, kHighPass));

  // The mixer: the polynomial for the whole run, then the library's sine
  // and cosine where it cannot say which float the product is.
  for (size_t k = 0; k < n; ++k) {
    Products m;
    rough[k] = RoughProducts(y[k], phase[k], m);
    q_new[k] = m.q;
    i_new[k] = m.i;
  }
  for (size_t k = 0; k < n; ++k) {
    if (!rough[k]) {
      const Products m = LibraryProducts(y[k], phase[k]);
      q_new[k] = m.q;
      i_new[k] = m.i;
    }
  }

  i_out[0] = demod.last_i;
  q_out[0] = demod.last_q;
  for (size_t k = 0; k < n; ++k) {
    i_out[k + 1] = static_cast<float>(FoldedSum(i_line + k + 1, kLowPass));
    q_out[k + 1] = static_cast<float>(FoldedSum(q_line + k + 1, kLowPass));
  }

  for (size_t k = 0; k < n; ++k) {
    const double i = i_out[k + 1];
    const double q = q_out[k + 1];
    const double energy = i * i + q * q;
    // No energy: divide by 1 instead, then take 0.0 by a mask. The test
    // is on the bits (a sum of squares is never -0.0), so that the loop
    // has neither a branch nor a floating-point comparison and runs on
    // vector lanes.
    const uint64_t energy_bits = std::bit_cast<uint64_t>(energy);
    const uint64_t none = 0 - static_cast<uint64_t>(energy_bits == 0);
    const double divisor =
        std::bit_cast<double>(energy_bits | (none & std::bit_cast<uint64_t>(1.0)));
    // Previous Q with current I, previous I with current Q.
    const double ratio = (q_out[k] * i - i_out[k] * q) / divisor;
    values[k] = static_cast<float>(std::bit_cast<double>(std::bit_cast<uint64_t>(ratio) & ~none));
  }

  demod.last_i = static_cast<float>(i_out[n]);
  demod.last_q = static_cast<float>(q_out[n]);
  for (int c = 0; c < kFilterTaps; ++c) {
    demod.hp_delay[c] = static_cast<float>(hp[n + c]);
    demod.q_delay[c] = static_cast<float>(q_line[n + c]);
    demod.i_delay[c] = static_cast<float>(i_line[n + c]);
  }
}

}  // namespace morvane
