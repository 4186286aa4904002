#include "rx/fm_demodulator.h"

#include "rx/demodulator_parts.h"

#include <cmath>
#include <cstring>

namespace morvane {
namespace {

// Cell 1 into cell 0, ..., cell 22 into cell 21, x into cell 22.
void ShiftIn(std::array<float, kFilterTaps>& cells, float x) {
  // The ranges overlap by all but one cell, which memmove allows and memcpy does not.
  std::memmove(cells.data(), cells.data() + 1, (kFilterTaps - 1) * sizeof(float));
  cells[kFilterTaps - 1] = x;
}

// Gives the sine of the phase drop since the last sample, times previous over current magnitude:
// (I, Q) going from (0, 2) to (1, 0) gives 2 * 1 / 1 = 2.
float Discriminate(FmDemodulator& demod, float i, float q) {
  const double id = i;
  const double qd = q;
  const double energy = id * id + qd * qd;
  float v = 0.0f;
  // A zero pair yields 0 instead of dividing by zero; it is still stored, so the next value is 0
  // too.
  if (energy != 0.0) {
    // Previous Q with current I, previous I with current Q.
    v = static_cast<float>((static_cast<double>(demod.last_q) * id -
                            static_cast<double>(demod.last_i) * qd) / energy);
  }
  demod.last_i = i;
  demod.last_q = q;
  return v;
}

}  // namespace

float HighPassInput(FmDemodulator& demod, float x) {
  ShiftIn(demod.hp_delay, x);
  return static_cast<float>(FoldedSum(demod.hp_delay.data(), kHighPass));
}

void AdvanceOscillator(FmDemodulator& demod) {
  // Not below the wrap: subtract it once.
  demod.osc_phase = WrappedPhase(demod.osc_phase + kOscillatorStep);
}

void MixQuadrature(FmDemodulator& demod, float y) {
  const double yd = y;
  const double phase = demod.osc_phase;
  ShiftIn(demod.q_delay, static_cast<float>(yd * std::sin(phase)));
  ShiftIn(demod.i_delay, static_cast<float>(yd * std::cos(phase)));
}

float LowPassI(const FmDemodulator& demod) {
  return static_cast<float>(FoldedSum(demod.i_delay.data(), kLowPass));
}

float LowPassQ(const FmDemodulator& demod) {
  return static_cast<float>(FoldedSum(demod.q_delay.data(), kLowPass));
}

float DemodulateValue(FmDemodulator& demod, PeakTracker& peaks, int32_t s) {
  const float x = static_cast<float>(s);  // exact for -128..127
  TrackPeaks(peaks, s, x);
  const float y = HighPassInput(demod, x);
  // Stepped before mixing, so the first sample already meets an advanced phase.
  AdvanceOscillator(demod);
  MixQuadrature(demod, y);
  const float i = LowPassI(demod);
  const float q = LowPassQ(demod);
  return Discriminate(demod, i, q);
}

}  // namespace morvane
