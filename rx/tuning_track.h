#pragma once
#include <array>
#include <cstdint>

namespace morvane {

// What the sync lines of a lock say of the tuning: the tone offset each
// one was read at and where it started. One sync line's reading jumps
// with the noise (at 10 dB by several hertz and, frame to frame, by a
// hundred ppm and more), so what is shown is a figure over the last
// kKept sync lines with its spread, and nothing while that spread is wide.
struct TuningTrack {
  static constexpr int kKept = 32;  // about 23 s of frames
  std::array<double, kKept> offsets_hz{};
  int offsets = 0;  // readings kept, at most kKept
  int next_offset = 0;
  // Sync line starts (samples), each with the stretch it belongs to: a
  // relock may follow lost samples, across which the starts say nothing of
  // the clock, so each stretch is taken on its own and only their common
  // slope counts.
  std::array<double, kKept> starts{};
  std::array<int, kKept> stretches{};
  int start_count = 0;
  int next_start = 0;
  int stretch = 0;

  // A new lock: another signal, perhaps, nothing kept.
  void Reset() { *this = TuningTrack{}; }
  // The same signal found again after a gap: the starts after it are a
  // new stretch.
  void Relock() { ++stretch; }
  // A sync line read `offset_hz` from the sync tone, starting at `start`.
  void SyncLine(double offset_hz, double start);
};

// A figure and how sure it is: `spread` is the standard error of `value`;
// `shown` once there are readings enough and the spread is within the
// figure's bound.
struct TuningFigure {
  bool shown = false;
  double value = 0.0;
  double spread = 0.0;
  bool operator==(const TuningFigure&) const = default;
};
// Fewer readings than these tell too little of their own spread (a sync
// line's start jumps by a sample or two at 10 dB).
inline constexpr int kLeastOffsetReadings = 6;
inline constexpr int kLeastClockStarts = 8;
inline constexpr double kMostOffsetSpreadHz = 2.5;
inline constexpr double kMostClockSpreadPpm = 40.0;

// The tone offset in Hz: the median of the readings, its spread from their
// median absolute deviation.
TuningFigure OffsetFigure(const TuningTrack& track);
// The clock error in ppm (the receiver's clock faster: positive): the
// slope of straight lines (one a stretch) through the sync line starts
// against their frame numbers, its spread the slope's standard error.
TuningFigure ClockFigure(const TuningTrack& track);

}  // namespace morvane
