#include "rx/tuning_track.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/signal_format.h"

namespace morvane {
namespace {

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
  starts[next_start] = start;
  next_start = (next_start + 1) % kKept;
  start_count = std::min(start_count + 1, kKept);
}

TuningFigure OffsetFigure(const TuningTrack& track) {
  TuningFigure figure;
  if (track.offsets < kLeastTuningReadings) return figure;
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
  if (n < kLeastTuningReadings) return figure;
  // Oldest first; each start's frame from the first (a missed sync line
  // leaves a frame out).
  const int oldest = n < TuningTrack::kKept ? 0 : track.next_start;
  std::vector<double> frame(n), start(n);
  for (int k = 0; k < n; ++k) {
    start[k] = track.starts[(oldest + k) % TuningTrack::kKept];
    frame[k] = std::round((start[k] - start[0]) / kFrameSamples);
  }
  double mean_f = 0.0, mean_s = 0.0;
  for (int k = 0; k < n; ++k) {
    mean_f += frame[k] / n;
    mean_s += (start[k] - start[0]) / n;
  }
  double sff = 0.0, sfs = 0.0;
  for (int k = 0; k < n; ++k) {
    sff += (frame[k] - mean_f) * (frame[k] - mean_f);
    sfs += (frame[k] - mean_f) * (start[k] - start[0] - mean_s);
  }
  if (sff <= 0.0) return figure;
  const double slope = sfs / sff;  // samples a frame
  double residuals = 0.0;
  for (int k = 0; k < n; ++k) {
    const double r = start[k] - start[0] - mean_s - slope * (frame[k] - mean_f);
    residuals += r * r;
  }
  const double slope_error = std::sqrt(residuals / (n - 2) / sff);
  figure.value = (slope / kFrameSamples - 1.0) * 1e6;
  figure.spread = slope_error / kFrameSamples * 1e6;
  figure.shown = figure.spread <= kMostClockSpreadPpm;
  return figure;
}

}  // namespace morvane
