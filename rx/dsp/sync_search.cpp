/*
 * Judges from the ring whether a stretch carries the sync tone and how closely a single sample
 * matches it. SyncLineAt asks for a coherent stretch near the sync tone, then a higher tone after
 * it with no short dip below.
 */
#include "rx/dsp/sync_search.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "common/signal_format.h"
#include "rx/dsp/discriminator.h"

namespace morvane::dsp {
namespace {
constexpr double kRadPerHz = 2.0 * std::numbers::pi / kSampleRate;
// A step 30% of the way from sync to black still scores 1, one at 50% scores 0.5, and from 70% on
// the score is 0.
constexpr double kScoreFull = kSyncStep + 0.3 * (kBlackStep - kSyncStep);
constexpr double kScoreNone = kSyncStep + 0.7 * (kBlackStep - kSyncStep);
}  // namespace

double SyncReader::WindowStep(int64_t from, int64_t to) const {
  const std::complex<double> sum = ring.StepSum(from, to);
  return FastAngle(static_cast<float>(sum.imag()), static_cast<float>(sum.real())) + center_step +
         ring.afc_step((from + to) / 2) - afc_step;
}

bool SyncReader::Coherent(int64_t from, int64_t to, double least) const {
  const double magnitude = ring.MagnitudeSum(from, to);
  // Compared as squares to spare a root; the magnitude test refuses an all-zero stretch, which the
  // comparison alone would pass.
  return std::norm(ring.StepSum(from, to)) >= least * least * magnitude * magnitude &&
         magnitude > 0.0;
}

double SyncReader::Score(int64_t n) const {
  if (n < 0 || n >= ring.written()) return 0.0;  // nothing received there
  const double step = ring.tone_step(n) - afc_step;
  const double x = (kScoreNone - step) / (kScoreNone - kScoreFull);
  return x <= 0.0 ? 0.0 : (x >= 1.0 ? 1.0 : x);
}

bool SyncReader::SyncLineAt(int64_t u, double hold_step, double& tone) const {
  const int64_t from = u + 3, to = u + 134;
  if (!Coherent(from, to, 0.5)) return false;
  const double sync = WindowStep(from, to) + afc_step;  // as received
  if (std::abs(sync - kSyncStep) > hold_step) return false;
  const double after = WindowStep(u + 140, u + 262) + afc_step;
  if (after < sync + 200.0 * kRadPerHz) return false;
  // Four samples at a time, since the long mean above could hide a brief drop below the sync tone.
  for (int64_t n = u + 140; n + 4 <= u + 262; ++n) {
    if (WindowStep(n, n + 4) + afc_step < sync - 100.0 * kRadPerHz) return false;
  }
  tone = sync;
  return true;
}

}  // namespace morvane::dsp
