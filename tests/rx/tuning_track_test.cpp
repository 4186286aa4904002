// The tuning figures over a lock's sync lines, alone: what is shown, its
// spread, and when nothing is.
#include <gtest/gtest.h>

#include "common/signal_format.h"
#include "rx/tuning_track.h"

namespace morvane {
namespace {

TEST(TuningTrack, FiguresOverTheSyncLinesWithTheirSpread) {
  TuningTrack track;
  // Too few sync lines: nothing shown.
  for (int k = 0; k + 1 < kLeastClockStarts; ++k) track.SyncLine(10.0, k * kFrameSamples + (k % 2) * 0.1);
  EXPECT_TRUE(OffsetFigure(track).shown);
  EXPECT_FALSE(ClockFigure(track).shown);
  track.Reset();
  for (int k = 0; k + 1 < kLeastOffsetReadings; ++k) track.SyncLine(10.0, k * kFrameSamples);
  EXPECT_FALSE(OffsetFigure(track).shown);

  // 100 ppm fast, a sync line missed (frame 4) and one read far off: the
  // median does not follow the odd one, the clock's line skips the frame.
  track.Reset();
  const double frame = kFrameSamples * (1.0 + 100e-6);
  const double readings[] = {10.2, 9.8, 10.1, 40.0, 9.9, 10.0, 10.1, 9.9, 10.0};
  const int frames[] = {0, 1, 2, 3, 5, 6, 7, 8, 9};
  for (int k = 0; k < 9; ++k) track.SyncLine(readings[k], 500.0 + frames[k] * frame + (k % 2 ? 0.3 : -0.3));
  const TuningFigure offset = OffsetFigure(track), clock = ClockFigure(track);
  ASSERT_TRUE(offset.shown);
  EXPECT_NEAR(offset.value, 10.0, 0.01);
  EXPECT_GT(offset.spread, 0.0);
  EXPECT_LT(offset.spread, 0.3);
  ASSERT_TRUE(clock.shown);
  EXPECT_NEAR(clock.value, 100.0, 30.0);
  EXPECT_GT(clock.spread, 0.0);

  // Wild readings: too uncertain to show.
  track.Reset();
  for (int k = 0; k < 8; ++k) track.SyncLine(k % 2 ? 30.0 : -30.0, k * kFrameSamples + (k % 2 ? 8.0 : -8.0));
  EXPECT_FALSE(OffsetFigure(track).shown);
  EXPECT_FALSE(ClockFigure(track).shown);

  // Only the last kKept count; a relock after lost samples (the starts
  // jump by 1000.4) keeps the clock: each stretch stands on its own.
  track.Reset();
  for (int k = 0; k < TuningTrack::kKept + 10; ++k) {
    if (k == 30) track.Relock();
    track.SyncLine(k < 10 ? -50.0 : 5.0, k * frame + (k >= 30 ? -1000.4 : 0.0) + (k % 3) * 0.2);
  }
  EXPECT_NEAR(OffsetFigure(track).value, 5.0, 1e-9);
  ASSERT_TRUE(ClockFigure(track).shown);
  EXPECT_NEAR(ClockFigure(track).value, 100.0, 5.0);
}

}  // namespace
}  // namespace morvane
