#include "rx/dsp/sync_run_fit.h"

#include <algorithm>
#include <array>

namespace morvane::dsp {

RunFit FitRun(const double* score, int count, int width) {
  RunFit fit;
  const int starts = count - width + 1;
  if (width <= 0 || starts <= 0 || starts > kMostRunStarts) return fit;
  std::array<double, kMostRunStarts> box;
  double sum = 0.0;
  for (int k = 0; k < width; ++k) sum += score[k];
  int best = 0;
  for (int t = 0; t < starts; ++t) {
    if (t > 0) sum += score[t + width - 1] - score[t - 1];
    box[t] = sum;
    if (sum > box[best]) best = t;
  }
  double fraction = 0.0;
  if (best > 0 && best < starts - 1) {
    const double left = box[best - 1], mid = box[best], right = box[best + 1];
    const double low = std::min(left, right);
    if (mid > low) fraction = (right - left) / (2.0 * (mid - low));
  }
  fit.start = best + fraction;
  fit.fill = box[best] / width;
  return fit;
}

}  // namespace morvane::dsp

namespace morvane::dsp {

PorchFit FitPorch(const double* tone, int count, int width, double sync, double deepest) {
  PorchFit fit;
  const int plateau = width + 3;
  if (count < 2 * plateau + 1) return fit;
  int low = plateau;
  for (int n = plateau; n < count - plateau; ++n)
    if (tone[n] < tone[low]) low = n;
  if (!(tone[low] < sync + deepest)) return fit;
  // The picture tones beside the run: the highest of a few samples a run's
  // width away on each side.
  const int near = width / 2 + 2;
  double left = tone[low - near], right = tone[low + near];
  for (int k = near + 1; k <= plateau; ++k) {
    left = std::max(left, tone[low - k]);
    right = std::max(right, tone[low + k]);
  }
  // Picture tones beside it on both sides, well above the run: within the
  // sync line (or a steady tone) there is no edge to find.
  if (!(left - tone[low] > 0.5 * deepest && right - tone[low] > 0.5 * deepest)) return fit;
  const double left_half = 0.5 * (left + sync), right_half = 0.5 * (right + sync);
  if (!(tone[low] < left_half && tone[low] < right_half)) return fit;
  // The crossings, walking out from the deepest point.
  // (Within the plateau either side: a run that reaches past it is no
  // porch, and the track ends there.)
  int a = low;
  while (a > low - plateau + 1 && tone[a - 1] < left_half) --a;
  if (!(tone[a - 1] >= left_half)) return fit;
  int b = low;
  while (b < low + plateau - 1 && tone[b + 1] < right_half) ++b;
  if (!(tone[b + 1] >= right_half)) return fit;
  const double fall = (a - 1) + (tone[a - 1] - left_half) / (tone[a - 1] - tone[a]);
  const double rise = b + (right_half - tone[b]) / (tone[b + 1] - tone[b]);
  fit.width = rise - fall;
  // Sample n stands for [n - 0.5, n + 0.5): the run's middle is its
  // start plus (width - 1) / 2.
  fit.start = 0.5 * (fall + rise) - 0.5 * width + 0.5;
  fit.found = true;
  return fit;
}

}  // namespace morvane::dsp
