#include "rx/fm_demodulator.h"
#include "rx/receiver_chain.h"

namespace morvane {
namespace {

constexpr float kPeakDrift = 0.01f;

void TrackPeaks(PeakTracker& peaks, int32_t s, float x) {
  // Maximum first; both comparisons include equality, both fields are
  // stored as floats after every step.
  if (static_cast<double>(s) >= static_cast<double>(peaks.maximum)) peaks.maximum = x;
  peaks.maximum = static_cast<float>(static_cast<double>(peaks.maximum) - kPeakDrift);
  if (x <= peaks.minimum) peaks.minimum = x;
  peaks.minimum = static_cast<float>(static_cast<double>(peaks.minimum) + kPeakDrift);
}

}  // namespace

float DemodulateValue(FmDemodulator& demod, PeakTracker& peaks, int32_t s) {
  const float x = static_cast<float>(s);  // exact for -128..127
  TrackPeaks(peaks, s, x);
  const float y = HighPassInput(demod, x);
  AdvanceOscillator(demod);
  MixQuadrature(demod, y);
  const float i = LowPassI(demod);
  const float q = LowPassQ(demod);

  const double id = i;
  const double qd = q;
  const double energy = id * id + qd * qd;
  float v = 0.0f;
  if (energy != 0.0) {
    // Previous Q with current I, previous I with current Q.
    v = static_cast<float>((static_cast<double>(demod.last_q) * id -
                            static_cast<double>(demod.last_i) * qd) / energy);
  }
  demod.last_i = i;
  demod.last_q = q;
  return v;
}

void DemodulateSample(ReceiverChain& rx, AppState& app, int32_t s) {
  // The picture stage never looks at last_i / last_q, so updating them
  // before it runs changes nothing.
  const float v = DemodulateValue(rx.demod, rx.peak_tracker, s);
  ProcessVideoSample(rx, app, v);
}

}  // namespace morvane
