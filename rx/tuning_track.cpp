/*
 * Keeps recent sync-line readings in rings and derives two figures from them, each with a spread
 * that decides whether it is shown. SyncLine adds one offset and one start per call. OffsetFigure
 * takes a median of the offsets; ClockFigure fits a least-squares slope of start against frame
 * number.
 */
#include "rx/tuning_track.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/signal_format.h"

namespace morvane {
namespace {

// Takes a copy because nth_element reorders it; v must not be empty. For 4, 1, 3, 2 the upper
// middle is 3 and the largest before it 2, giving 2.5.
double Median(std::vector<double> v) {
  const size_t half = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half), v.end());
  const double upper = v[half];
  if (v.size() % 2 == 1) return upper;
  return 0.5 * (upper + *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half)));
}

}  // namespace

void TuningTrack::SyncLine(double offset_hz, double start) {
  offsets_hz[next_offset] = offset_hz;
  next_offset = (next_offset + 1) % kKept;
  offsets = std::min(offsets + 1, kKept);
  // A start and its stretch number share a slot, so ClockFigure can tell which starts belong
  // together.
  starts[next_start] = start;
  stretches[next_start] = stretch;
  next_start = (next_start + 1) % kKept;
  start_count = std::min(start_count + 1, kKept);
}

TuningFigure OffsetFigure(const TuningTrack& track) {
  TuningFigure figure;
  if (track.offsets < kLeastOffsetReadings) return figure;
  // A median ignores order, so a wrapped ring can be read from cell 0.
  const std::vector<double> readings(track.offsets_hz.begin(), track.offsets_hz.begin() + track.offsets);
  figure.value = Median(readings);
  std::vector<double> deviations;
  for (double r : readings) deviations.push_back(std::abs(r - figure.value));
  // The deviation's median as a standard deviation (Gaussian noise), and
  // the median's own standard error from it.
  const double sigma = 1.4826 * Median(deviations);
  figure.spread = 1.2533 * sigma / std::sqrt(static_cast<double>(readings.size()));
  figure.shown = figure.spread <= kMostOffsetSpreadHz;
  return figure;
}

TuningFigure ClockFigure(const TuningTrack& track) {
  TuningFigure figure;
  const int n = track.start_count;
  if (n < kLeastClockStarts) return figure;
  // Oldest first; each start's frame from the first of its stretch (a
  // missed sync line leaves a frame out), and each stretch about its own
  // mean.
  const int oldest = n < TuningTrack::kKept ? 0 : track.next_start;
  std::vector<double> frame(n), start(n);
  std::vector<int> stretch(n);
  for (int k = 0, first = 0; k < n; ++k) {
    const int at = (oldest + k) % TuningTrack::kKept;
    stretch[k] = track.stretches[at];
    if (k > 0 && stretch[k] != stretch[k - 1]) first = k;
    start[k] = track.starts[at] - track.starts[(oldest + first) % TuningTrack::kKept];
    // Starts 0, 1.0001 and 3.0002 frame lengths in get frames 0, 1 and 3; the drift stays in start
    // for the slope.
    frame[k] = std::round(start[k] / kFrameSamples);
  }
  // Subtracting each stretch's own means keeps a jump between stretches out of the slope.
  std::vector<double> mean_f(n), mean_s(n);
  int stretches = 0;
  for (int from = 0; from < n;) {
    int to = from;
    while (to < n && stretch[to] == stretch[from]) ++to;
    double f = 0.0, t = 0.0;
    for (int k = from; k < to; ++k) {
      f += frame[k] / (to - from);
      t += start[k] / (to - from);
    }
    for (int k = from; k < to; ++k) {
      mean_f[k] = f;
      mean_s[k] = t;
    }
    ++stretches;
    from = to;
  }
  double sff = 0.0, sfs = 0.0;
  for (int k = 0; k < n; ++k) {
    sff += (frame[k] - mean_f[k]) * (frame[k] - mean_f[k]);
    sfs += (frame[k] - mean_f[k]) * (start[k] - mean_s[k]);
  }
  // Each stretch's mean and the slope use up one degree each: 10 starts in 2 stretches leave 7.
  const int freedom = n - stretches - 1;
  if (sff <= 0.0 || freedom < 1) return figure;
  const double slope = sfs / sff;  // samples a frame
  double residuals = 0.0;
  for (int k = 0; k < n; ++k) {
    const double r = start[k] - mean_s[k] - slope * (frame[k] - mean_f[k]);
    residuals += r * r;
  }
  // A slope of 1.00002 frame lengths per frame gives 20 ppm.
  figure.value = (slope / kFrameSamples - 1.0) * 1e6;
  // The slope's standard error, scaled to ppm like the value.
  figure.spread = std::sqrt(residuals / freedom / sff) / kFrameSamples * 1e6;
  figure.shown = figure.spread <= kMostClockSpreadPpm;
  return figure;
}

}  // namespace morvane
