#pragma once
#include <algorithm>

#include "common/signal_format.h"

namespace morvane::dsp {

// Line timing: where the next line starts and how long a line is, pulled
// by the sync line once a frame and by each porch a little. The line
// length stays within kMostRateError of the nominal line; the porch
// lateness (how late the porches read against the sync line: the band
// filter mixes the pixels beside a porch into its edges) is learnt from
// the sync line, quickly over the first frames of a lock, stays within
// kMostLateness samples and leaks, so a picture that pulls its porches one
// way cannot walk the lines off.
struct TimingLoop {
  static constexpr double kNominalLine = kLineSamples;
  static constexpr double kMostRateError = 0.002;
  static constexpr double kMostLateness = 2.0;
  static constexpr double kPorchGain = 0.04;
  static constexpr double kPorchPeriodGain = 0.001;
  static constexpr double kSyncGain = 0.5;
  static constexpr double kSyncPeriodGain = 0.3 / kFrameLines;
  static constexpr double kLatenessGain = 0.25;
  static constexpr double kLatenessLeak = 1.0 / 16.0;  // per frame
  // The first frames of a lock learn the lateness quickly: the picture
  // sets it, and it is the same picture before and after a gap.
  static constexpr double kFirstLatenessGain = 1.0;
  static constexpr int kFirstFrames = 3;

  double line_start = 0.0;  // samples
  double line_length = kNominalLine;
  double porch_lateness = 0.0;
  int learnt_frames = 0;  // sync lines that taught the lateness since the lock

  // A new lock at a sync line starting at `start`: nothing learnt is kept.
  void Reset(double start) {
    Relock(start);
    porch_lateness = 0.0;
  }
  // The same signal found again at `start` (after a gap): the line starts
  // afresh, the lateness (the picture's, bounded) is kept and learnt anew.
  void Relock(double start) {
    line_start = start;
    line_length = kNominalLine;
    learnt_frames = 0;
  }
  // The sync line read `error` samples from line_start; `learn` when the
  // lock is confirmed (a first sync line says nothing of the porches).
  void SyncLine(double error, bool learn) {
    if (learn) {
      const double gain = learnt_frames < kFirstFrames ? kFirstLatenessGain : kLatenessGain;
      ++learnt_frames;
      porch_lateness = std::clamp((1.0 - kLatenessLeak) * porch_lateness - gain * error,
                                  -kMostLateness, kMostLateness);
    }
    line_start += kSyncGain * error;
    AdjustLength(kSyncPeriodGain * error);
  }
  // Where the porch of this line is looked for.
  double PorchGuess() const { return line_start + porch_lateness; }
  // The porch read `error` samples from its guess.
  void Porch(double error) {
    line_start += kPorchGain * error;
    AdjustLength(kPorchPeriodGain * error);
  }
  void NextLine() { line_start += line_length; }

 private:
  void AdjustLength(double by) {
    line_length = std::clamp(line_length + by, kNominalLine * (1.0 - kMostRateError),
                             kNominalLine * (1.0 + kMostRateError));
  }
};

}  // namespace morvane::dsp
