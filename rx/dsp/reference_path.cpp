#include "rx/dsp/reference_path.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "rx/dsp/sync_run_fit.h"

namespace morvane::dsp {

bool ReferencePath::SyncLine(const double* tone, int count, double first, int width, double sync,
                             double black) {
  if (count < width || count >= width + kMostRunStarts) return false;
  // A sample counts fully as the sync tone up to 0.3 of the way to black,
  // not at all from 0.7 on.
  const double full = sync + 0.3 * (black - sync), none = sync + 0.7 * (black - sync);
  std::array<double, 2 * kMostRunStarts> score{};
  for (int k = 0; k < count; ++k) score[static_cast<size_t>(k)] = std::clamp((none - tone[k]) / (none - full), 0.0, 1.0);
  const RunFit fit = FitRun(score.data(), count, width);
  if (fit.fill < kLeastFill) return false;
  const double at = first + fit.start;
  if (std::abs(at) > kMostOffset) return false;
  offset_ += kShare * (at - offset_);
  return true;
}

}  // namespace morvane::dsp
