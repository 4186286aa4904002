#pragma once

namespace morvane::dsp {

// Where the path the equaliser gives back lies against the line's timing.
// The timing is taken from the samples as received, where the two paths
// overlap, and so it leans toward the echo; the equalised samples hold the
// one path. The sync line's long run of the sync tone, found again in the
// equalised samples, shows where that path has the line start; the slots
// are read there, the offset moved a quarter of the way at each sync line:
// the picture is better steady on one place than following each sync
// line's error.
class ReferencePath {
 public:
  static constexpr double kShare = 0.25;     // of the way to where a sync line shows it
  static constexpr double kLeastFill = 0.8;  // of the run, for a sync line to count
  static constexpr double kMostOffset = 16.0;

  void Reset() { offset_ = 0.0; }
  // tone: count phase steps (the AFC taken off) of the equalised samples
  // around a sync line of `width` samples, tone[0] `first` samples from
  // where the timing has the line start; sync and black the tones' steps.
  // False (the offset kept) where no clean run is found.
  bool SyncLine(const double* tone, int count, double first, int width, double sync, double black);
  double offset() const { return offset_; }

 private:
  double offset_ = 0.0;
};

}  // namespace morvane::dsp
