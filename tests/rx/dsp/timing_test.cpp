// The blocks that find the lines: the sync-run fit, the porch fit, the
// timing loop and the AFC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "rx/dsp/afc.h"
#include "rx/dsp/sync_run_fit.h"
#include "rx/dsp/timing_loop.h"

namespace morvane::dsp {
namespace {

// Scores of a run starting at `start` (sample n stands for [n - 0.5,
// n + 0.5), so a sample the run half covers scores 0.5).
std::vector<double> RunScores(int count, double start, int width) {
  std::vector<double> score(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n) {
    const double covered = std::min(n + 0.5, start + width - 0.5) - std::max(n - 0.5, start - 0.5);
    score[n] = std::clamp(covered, 0.0, 1.0);
  }
  return score;
}

TEST(FitRun, FindsTheRunBetweenTheSamples) {
  struct Case {
    int width, reach;
  };
  for (const Case c : {Case{137, 16}, Case{5, 4}}) {
    const int count = 2 * c.reach + c.width;
    for (double start = 1.0; start <= 2 * c.reach - 1.0; start += 0.125) {
      const RunFit fit = FitRun(RunScores(count, start, c.width).data(), count, c.width);
      EXPECT_NEAR(fit.start, start, 1e-9) << c.width << " at " << start;
      EXPECT_NEAR(fit.fill, 1.0 - std::abs(start - std::round(start)) / c.width, 1e-9);
    }
  }
}

TEST(FitRun, StaysCloseThroughNoiseAndSaysHowFullTheRunIs) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 0.15);
  double worst = 0.0;
  for (int trial = 0; trial < 200; ++trial) {
    const double start = 4.0 + 24.0 * trial / 200.0;
    std::vector<double> score = RunScores(169, start, 137);
    for (double& s : score) s = std::clamp(s + noise(random), 0.0, 1.0);
    const RunFit fit = FitRun(score.data(), 169, 137);
    worst = std::max(worst, std::abs(fit.start - start));
    EXPECT_GT(fit.fill, 0.85);
  }
  EXPECT_LT(worst, 1.0);
  // Nothing like a run: an empty fill; a range too long for the fit: none.
  const std::vector<double> none(169, 0.0);
  EXPECT_EQ(FitRun(none.data(), 169, 137).fill, 0.0);
  const std::vector<double> full(137 + kMostRunStarts, 1.0);
  EXPECT_EQ(FitRun(full.data(), static_cast<int>(full.size()), 137).fill, 0.0);
}

// A tone track of a porch (at `sync`) between two picture tones, its
// edges smoothed over about three samples as a short filter leaves them.
std::vector<double> PorchTrack(int count, double start, int width, double left, double right,
                               double sync) {
  std::vector<double> tone(static_cast<size_t>(count));
  const double fall = start - 0.5, rise = start + width - 0.5;
  auto edge = [](double x) {  // 0 before, 1 after, over [-1.5, 1.5]
    if (x <= -1.5) return 0.0;
    if (x >= 1.5) return 1.0;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * (x + 1.5) / 3.0);
  };
  for (int n = 0; n < count; ++n) {
    const double into = edge(n - fall), out = edge(n - rise);
    tone[n] = left + (sync - left) * into + (right - sync) * out;
  }
  return tone;
}

TEST(FitPorch, FindsTheRunFromItsEdgesBesideAnyPictureTones) {
  constexpr double kSync = 0.684, kBlack = 0.854, kWhite = 1.31;
  constexpr int kCount = 2 * (4 + 8) + 5;
  struct Case {
    double left, right;
  };
  // Black, white, gray and mixed neighbours: the edges count, not how dark
  // the pixels beside the porch are.
  for (const Case c : {Case{kBlack, kBlack}, Case{kWhite, kWhite}, Case{1.1, 1.1},
                       Case{kWhite, kBlack}, Case{kBlack, kWhite}}) {
    for (double start = 9.0; start <= 15.0; start += 0.25) {
      const PorchFit fit =
          FitPorch(PorchTrack(kCount, start, 5, c.left, c.right, kSync).data(), kCount, 5, kSync,
                   0.8 * (kBlack - kSync));
      ASSERT_TRUE(fit.found) << c.left << "/" << c.right << " at " << start;
      EXPECT_NEAR(fit.start, start, 0.1) << c.left << "/" << c.right;
      EXPECT_NEAR(fit.width, 5.0, 0.2);
    }
  }
  // No porch: a flat picture tone, or a dip that never nears the sync tone.
  const std::vector<double> flat(kCount, 1.0);
  EXPECT_FALSE(FitPorch(flat.data(), kCount, 5, kSync, 0.8 * (kBlack - kSync)).found);
  const std::vector<double> shallow = PorchTrack(kCount, 12.0, 5, kWhite, kWhite, 1.1);
  EXPECT_FALSE(FitPorch(shallow.data(), kCount, 5, kSync, 0.8 * (kBlack - kSync)).found);
  // A wild track below the sync tone (two paths cancelling can give one):
  // no porch, and nothing read beyond the track's ends.
  for (int at = 8; at < kCount - 8; ++at) {
    std::vector<double> wild(kCount, kSync - 0.3);
    wild[at] = kSync - 0.5;
    EXPECT_FALSE(FitPorch(wild.data(), kCount, 5, kSync, 0.8 * (kBlack - kSync)).found) << at;
  }
}

// Lines that truly start at `start` + i `length`, fed to the loop as its
// porches and (every 60th line) its sync line would read them.
struct Lines {
  double start, length;
  double At(int line) const { return start + line * length; }
};

void RunLines(TimingLoop& loop, const Lines& lines, int from, int to, double porch_pull = 0.0) {
  for (int line = from; line < to; ++line) {
    if (line % 60 == 0) {
      loop.SyncLine(lines.At(line) - loop.line_start, line > 0);
    } else {
      // A picture that pulls every porch porch_pull samples late.
      loop.Porch(lines.At(line) + porch_pull - loop.PorchGuess());
    }
    loop.NextLine();
  }
}

TEST(TimingLoop, PullsInOnAnOffsetAndAClockError) {
  for (const Lines lines : {Lines{3.0, 132.0}, Lines{-4.0, 132.0 * (1 + 0.0015)},
                            Lines{2.5, 132.0 * (1 - 0.001)}}) {
    TimingLoop loop;
    loop.Reset(0.0);
    RunLines(loop, lines, 0, 60 * 20);
    EXPECT_NEAR(loop.line_start, lines.At(60 * 20), 0.1) << lines.start << " " << lines.length;
    EXPECT_NEAR(loop.line_length, lines.length, 0.002);
  }
}

TEST(TimingLoop, KeepsItsLengthAndLatenessWithinBounds) {
  // A clock 5000 ppm off: the line stays within its 0.2%.
  TimingLoop loop;
  loop.Reset(0.0);
  RunLines(loop, Lines{0.0, 132.0 * 1.005}, 0, 60 * 10);
  EXPECT_LE(loop.line_length, TimingLoop::kNominalLine * (1 + TimingLoop::kMostRateError));
  // A picture pulling its porches 6 samples late: the lateness follows
  // only as far as its bound, however many frames, and the sync line keeps
  // the lines within a few samples.
  loop.Reset(0.0);
  for (int frame = 0; frame < 200; ++frame) {
    RunLines(loop, Lines{0.0, 132.0}, 60 * frame, 60 * (frame + 1), 6.0);
    ASSERT_LE(std::abs(loop.porch_lateness), TimingLoop::kMostLateness);
    ASSERT_LT(std::abs(loop.line_start - 60 * (frame + 1) * 132.0), 8.0) << frame;
  }
  // With nothing to learn it leaks away.
  const double learnt = loop.porch_lateness;
  ASSERT_NE(learnt, 0.0);
  for (int frame = 0; frame < 16; ++frame) loop.SyncLine(0.0, true);
  EXPECT_LT(std::abs(loop.porch_lateness), 0.4 * std::abs(learnt));
  // A relock (the same signal after a gap) keeps it; a new lock forgets it.
  loop.porch_lateness = -1.5;
  loop.Relock(7.0);
  EXPECT_EQ(loop.porch_lateness, -1.5);
  EXPECT_EQ(loop.line_length, TimingLoop::kNominalLine);
  EXPECT_EQ(loop.line_start, 7.0);
  loop.Reset(5.0);
  EXPECT_EQ(loop.porch_lateness, 0.0);
  EXPECT_EQ(loop.line_length, TimingLoop::kNominalLine);
  EXPECT_EQ(loop.line_start, 5.0);
}

TEST(TimingLoop, AFirstSyncLineTeachesNoLatenessAndTheNextFewTeachItQuickly) {
  TimingLoop loop;
  loop.Reset(0.0);
  loop.SyncLine(4.0, false);
  EXPECT_EQ(loop.porch_lateness, 0.0);
  EXPECT_NEAR(loop.line_start, 4.0 * TimingLoop::kSyncGain, 1e-12);
  // The first frames of a lock take the whole error, the later ones a part.
  for (int frame = 0; frame < TimingLoop::kFirstFrames; ++frame) {
    loop.porch_lateness = 0.0;
    loop.SyncLine(0.5, true);
    EXPECT_DOUBLE_EQ(loop.porch_lateness, -0.5 * TimingLoop::kFirstLatenessGain) << frame;
  }
  loop.porch_lateness = 0.0;
  loop.SyncLine(0.5, true);
  EXPECT_DOUBLE_EQ(loop.porch_lateness, -0.5 * TimingLoop::kLatenessGain);
}

TEST(Afc, CapturesAMistuningWithinItsHoldAndStopsAtIt) {
  for (double mistuning : {0.0, 60.0, -150.0, 229.0, 400.0, -1000.0}) {
    Afc afc;
    afc.Reset(0.0);
    // Each sync line reads what the mixer has not yet taken off.
    for (int frame = 0; frame < 20; ++frame) afc.SyncLine(mistuning - afc.afc_hz);
    EXPECT_NEAR(afc.afc_hz, std::clamp(mistuning, -Afc::kHoldHz, Afc::kHoldHz), 1e-3)
        << mistuning;
  }
  Afc afc;
  afc.Reset(500.0);
  EXPECT_EQ(afc.afc_hz, Afc::kHoldHz);
  afc.Reset(-80.0);
  EXPECT_EQ(afc.afc_hz, -80.0);
}

}  // namespace
}  // namespace morvane::dsp
