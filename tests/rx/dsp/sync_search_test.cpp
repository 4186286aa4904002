// The sync search over a ring of products made from a tone track: where
// it finds a sync line, what it reads of it, and what it takes for none.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "common/signal_format.h"
#include "rx/dsp/sync_search.h"

namespace morvane::dsp {
namespace {

constexpr double kCenter = 1740.0 * 2.0 * std::numbers::pi / kSampleRate;
constexpr double kRadPerHz = 2.0 * std::numbers::pi / kSampleRate;

// A ring of unit products turning by each sample's tone (mixed down by
// kCenter and an AFC of `afc_step`).
void Fill(StepRing& ring, const std::vector<double>& tone, double afc_step) {
  for (double t : tone) {
    const float mixed = static_cast<float>(t - kCenter - afc_step);
    ring.Push(0, std::polar(1.0f, mixed), static_cast<float>(t), static_cast<float>(t),
              static_cast<float>(afc_step));
  }
}

// Picture tone (gray), a sync line and its porch at `at`, picture after.
std::vector<double> Track(int at, double offset_hz) {
  std::vector<double> tone(1200, kBlackStep + 128 * kStepPerLevel);
  for (int n = at; n < at + kSyncRunSamples; ++n) tone[n] = kSyncStep;
  for (double& t : tone) t += offset_hz * kRadPerHz;
  return tone;
}

TEST(SyncSearch, FindsTheSyncLineAndReadsItsTone) {
  for (double offset_hz : {0.0, 120.0, -180.0}) {
    SCOPED_TRACE(offset_hz);
    StepRing ring;
    Fill(ring, Track(300, offset_hz), 0.0);
    const SyncReader reader{ring, kCenter, 0.0};
    std::vector<int64_t> found;
    double tone = 0.0;
    for (int64_t u = 0; u + 280 < ring.written(); ++u)
      if (reader.SyncLineAt(u, 230.0 * kRadPerHz, tone)) found.push_back(u);
    ASSERT_FALSE(found.empty());
    // Found first a little before the true start (the window is coherent
    // enough while it still holds some picture: the run's fit finds the
    // edges after), and no more once most of the sync line has gone by.
    EXPECT_GE(found.front(), 300 - 30);
    EXPECT_LE(found.front(), 300);
    EXPECT_LT(found.back(), 300 + 3 * kSyncRunSamples / 4);
    // At the true start (the window begins 3 samples in) it reads the tone.
    ASSERT_TRUE(reader.SyncLineAt(297, 230.0 * kRadPerHz, tone));
    EXPECT_NEAR(tone, kSyncStep + offset_hz * kRadPerHz, 1e-4);
    EXPECT_NEAR(reader.WindowStep(310, 420), kSyncStep + offset_hz * kRadPerHz, 1e-4);
    EXPECT_TRUE(reader.Coherent(310, 420, 0.99));
  }
}

TEST(SyncSearch, ScoresTheSyncToneAgainstTheAfcOfNow) {
  StepRing ring;
  Fill(ring, Track(300, 100.0), 0.0);
  const SyncReader untuned{ring, kCenter, 0.0};
  const SyncReader tuned{ring, kCenter, 100.0 * kRadPerHz};
  EXPECT_EQ(tuned.Score(350), 1.0);
  EXPECT_LT(untuned.Score(350), 1.0);  // 100 Hz up: part of the way to black
  EXPECT_EQ(tuned.Score(200), 0.0);    // gray picture
  EXPECT_EQ(tuned.Score(-1), 0.0);     // nothing received there
  EXPECT_EQ(tuned.Score(ring.written()), 0.0);
}

TEST(SyncSearch, TakesNoSyncLineOutsideItsHoldOrWithoutAPictureAfter) {
  double tone = 0.0;
  // 300 Hz off: beyond a hold of 230 Hz.
  StepRing far;
  Fill(far, Track(300, 300.0), 0.0);
  for (int64_t u = 0; u + 280 < far.written(); ++u)
    EXPECT_FALSE((SyncReader{far, kCenter, 0.0}.SyncLineAt(u, 230.0 * kRadPerHz, tone))) << u;
  // A steady sync tone with no picture after it.
  StepRing steady;
  Fill(steady, std::vector<double>(1200, kSyncStep), 0.0);
  for (int64_t u = 0; u + 280 < steady.written(); ++u)
    EXPECT_FALSE((SyncReader{steady, kCenter, 0.0}.SyncLineAt(u, 230.0 * kRadPerHz, tone))) << u;
  // Noise: products of random phase are no steady tone.
  StepRing noise;
  for (int n = 0; n < 1200; ++n)
    noise.Push(0, std::polar(1.0f, static_cast<float>(n * n % 628) / 100.0f), 1.0f, 1.0f, 0.0f);
  for (int64_t u = 0; u + 280 < noise.written(); ++u)
    EXPECT_FALSE((SyncReader{noise, kCenter, 0.0}.SyncLineAt(u, 230.0 * kRadPerHz, tone))) << u;
}

}  // namespace
}  // namespace morvane::dsp
