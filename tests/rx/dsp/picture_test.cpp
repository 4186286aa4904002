// The blocks that make the picture: the ring of products, the slot
// estimator and the frame averager.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "rx/demodulator_parts.h"
#include "rx/dsp/discriminator.h"
#include "rx/dsp/fade_fill.h"
#include "rx/dsp/frame_averager.h"
#include "rx/dsp/slot_estimator.h"
#include "rx/dsp/step_ring.h"

namespace morvane::dsp {
namespace {

TEST(StepRing, WindowSumsHoldAcrossTheWrap) {
  StepRing ring;
  ring.PushEmpty(7);
  EXPECT_EQ(ring.byte(0), 7);
  EXPECT_EQ(ring.MagnitudeSum(0, 1), 0.0);
  // Unit products turning 0.1 a sample, past the ring's end.
  for (int n = 1; n < StepRing::kSize + 500; ++n)
    ring.Push(static_cast<uint8_t>(n), std::polar(2.0f, 0.1f), 0.5f, 0.25f, 0.01f);
  const int64_t to = ring.written();
  ASSERT_EQ(to, StepRing::kSize + 500);
  const int64_t from = to - 300;  // a window over the wrap
  EXPECT_NEAR(ring.MagnitudeSum(from, to), 600.0, 1e-6);
  EXPECT_NEAR(std::arg(ring.StepSum(from, to)), 0.1, 1e-6);
  EXPECT_NEAR(std::abs(ring.StepSum(from, to)), 600.0, 1e-3);
  EXPECT_EQ(ring.byte(to - 1), static_cast<uint8_t>(to - 1));
  EXPECT_EQ(ring.tone_step(to - 1), 0.5f);
  EXPECT_EQ(ring.edge_tone_step(to - 1), 0.25f);
  EXPECT_EQ(ring.afc_step(to - 1), 0.01f);
  ring.Reset();
  EXPECT_EQ(ring.written(), 0);
}

TEST(StepRing, ARunPushedAtOnceIsItsSamplesPushedOneByOne) {
  // Runs of uneven lengths, across the ring's end: every entry and every
  // window's sums the same as sample by sample.
  StepRing one, runs;
  one.PushEmpty(1);
  runs.PushEmpty(1);
  std::mt19937 random(2);
  std::uniform_real_distribution<float> any(-2.0f, 2.0f);
  constexpr int kIn = StepRing::kSize + 900;
  std::vector<uint8_t> bytes(kIn);
  std::vector<std::complex<float>> steps(kIn);
  std::vector<float> tones(kIn), edges(kIn);
  for (int k = 0; k < kIn; ++k) {
    bytes[k] = static_cast<uint8_t>(k * 7);
    steps[k] = {any(random), any(random)};
    tones[k] = any(random);
    edges[k] = any(random);
  }
  steps[5] = 0.0f;
  int at = 0;
  for (int piece : {1, 255, 256, 3000, 0, StepRing::kSize - 3000, 388}) {
    const float afc = 0.001f * static_cast<float>(piece);
    for (int k = at; k < at + piece; ++k) one.Push(bytes[k], steps[k], tones[k], edges[k], afc);
    runs.Push(bytes.data() + at, steps.data() + at, tones.data() + at, edges.data() + at, afc, piece);
    at += piece;
  }
  ASSERT_EQ(at, kIn);
  ASSERT_EQ(runs.written(), one.written());
  const int64_t to = runs.written();
  for (int64_t n = to - StepRing::kSize + 1; n < to; ++n) {
    ASSERT_EQ(runs.byte(n), one.byte(n)) << n;
    ASSERT_EQ(runs.step(n), one.step(n)) << n;
    ASSERT_EQ(runs.tone_step(n), one.tone_step(n)) << n;
    ASSERT_EQ(runs.edge_tone_step(n), one.edge_tone_step(n)) << n;
    ASSERT_EQ(runs.afc_step(n), one.afc_step(n)) << n;
    ASSERT_EQ(runs.StepSum(n, to), one.StepSum(n, to)) << n;
    ASSERT_EQ(runs.MagnitudeSum(n, to), one.MagnitudeSum(n, to)) << n;
  }
  // The sums themselves: the products and their magnitudes added up.
  std::complex<double> sum = 0.0;
  double magnitude = 0.0;
  for (int k = kIn - 100; k < kIn; ++k) {
    sum += std::complex<double>(steps[k]);
    magnitude += std::abs(std::complex<double>(steps[k]));
  }
  EXPECT_NEAR(std::abs(runs.StepSum(to - 100, to) - sum), 0.0, 1e-9);
  EXPECT_NEAR(runs.MagnitudeSum(to - 100, to), magnitude, 1e-6);
}

TEST(SlotEstimator, EachSlotReadsTheToneOfItsOwnStretch) {
  // A line whose tone steps from one value to another at a place between
  // two samples; the slots on either side read their own tone, the slot
  // that holds the step the products' weighted angle.
  constexpr double kCenter = 1.0, kAfcThen = 0.02, kAfcNow = 0.03;
  const double low = 0.2, high = -0.3;  // mixed down, radians a sample
  const double line_start = 500.25, step_at = line_start + 66.0 + 0.4;
  StepRing ring;
  for (int n = 0; n < 1000; ++n) {
    // Sample n covers [n - 0.5, n + 0.5): its share of each tone.
    const double share = std::clamp(n + 0.5 - step_at, 0.0, 1.0);
    const std::complex<float> product =
        static_cast<float>(1.0 - share) * std::polar(1.0f, static_cast<float>(low)) +
        static_cast<float>(share) * std::polar(1.0f, static_cast<float>(high));
    ring.Push(0, product, 0.0f, 0.0f, static_cast<float>(kAfcThen));
  }
  std::array<double, kSlots> steps{};
  SlotEstimator::Estimate(ring, line_start, 132.0, kCenter, kAfcNow, steps);
  for (int k = 0; k < kSlots; ++k) {
    const double a = line_start + kSlotStart[k] - 0.5, b = line_start + kSlotStart[k + 1] - 0.5;
    const double mixed = b <= step_at ? low : (a >= step_at ? high : -9.0);
    if (mixed == -9.0) continue;  // the slot that holds the step
    EXPECT_NEAR(steps[k], mixed + kCenter + kAfcThen - kAfcNow, kFastAngleError + 1e-6) << "slot " << k;
  }
  // The porch is taken as one.
  EXPECT_EQ(steps[0], steps[1]);
  EXPECT_EQ(steps[1], steps[2]);
  // A line 0.2% long stretches the slots with it.
  std::array<double, kSlots> stretched{};
  SlotEstimator::Estimate(ring, line_start - 66.0 * 0.002, 132.0 * 1.002, kCenter, kAfcNow,
                          stretched);
  EXPECT_NEAR(stretched[38], low + kCenter + kAfcThen - kAfcNow, kFastAngleError + 1e-6);
  EXPECT_NEAR(stretched[42], high + kCenter + kAfcThen - kAfcNow, kFastAngleError + 1e-6);
}

TEST(ValueOfStep, IsWhatTheExactReceiverMakesOfASteadyTone) {
  for (double x = -1.5; x <= 1.5; x += 0.01) {
    EXPECT_NEAR(ValueOfStep(256, 128, kOscillatorStep + x), 256 * std::sin(x) + 128, 2e-4) << x;
  }
  EXPECT_EQ(ValueOfStep(300, 100, kOscillatorStep + 5.0), ValueOfStep(300, 100, kOscillatorStep + 1.5));
}

TEST(FillFadedSlots, SlotsWhereThePathsCancelledTakeTheirNeighbours) {
  std::array<double, kSlots> strength{};
  std::array<float, kSlots> value{};
  for (int k = 0; k < kSlots; ++k) {
    strength[k] = 1.0 + 0.01 * (k % 5);
    value[k] = static_cast<float>(10 * k);
  }
  const std::array<float, kSlots> sound = value;
  // Two weak slots in the line, a weak one at its end, a weak porch slot,
  // and a wild value in each.
  for (int k : {1, 20, 21, 79}) {
    strength[k] = 0.2;
    value[k] = 999.0f;
  }
  FillFadedSlots(strength, value);
  EXPECT_FLOAT_EQ(value[20], 190.0f + (220.0f - 190.0f) / 3.0f);
  EXPECT_FLOAT_EQ(value[21], 190.0f + 2.0f * (220.0f - 190.0f) / 3.0f);
  EXPECT_FLOAT_EQ(value[79], sound[78]);
  EXPECT_FLOAT_EQ(value[1], 999.0f);  // the porch is not the picture's
  for (int k : {0, 2, 3, 19, 22, 78}) EXPECT_FLOAT_EQ(value[k], sound[k]) << k;
  // A line faded as a whole, evenly, keeps its values.
  std::array<double, kSlots> even{};
  even.fill(0.01);
  std::array<float, kSlots> kept = sound;
  FillFadedSlots(even, kept);
  EXPECT_EQ(kept, sound);
}

TEST(SmoothSlots, NoiseHalvesOnAFlatLineAndARampKeepsItsSlope) {
  std::mt19937 random(9);
  std::normal_distribution<float> noise(0.0f, 10.0f);
  std::array<float, kSlots> flat{}, ramp{};
  for (int k = 0; k < kSlots; ++k) {
    flat[k] = 100.0f + noise(random);
    ramp[k] = 2.0f * static_cast<float>(k);
  }
  std::array<float, kSlots> smoothed = flat;
  SmoothSlots(smoothed);
  double before = 0.0, after = 0.0;
  for (int k = kPorchSlots + 1; k + 1 < kSlots; ++k) {
    before += (flat[k] - 100.0f) * (flat[k] - 100.0f);
    after += (smoothed[k] - 100.0f) * (smoothed[k] - 100.0f);
  }
  EXPECT_LT(after, 0.5 * before);
  const std::array<float, kSlots> kept = ramp;
  SmoothSlots(ramp);
  EXPECT_EQ(ramp, kept);  // a straight line is its own average
}

TEST(SmoothSlots, TheNoisierTheLineTheWiderTheSmoothing) {
  // Passes by the sync line's spread: none on a clean line, then one more
  // at each kNoisySpread, never more than kMostSmoothingPasses.
  const std::array<std::pair<float, int>, 8> passes{{{0.0f, 0}, {kNoisySpread, 0}, {3.1f, 1}, {6.0f, 1},
                                                     {6.1f, 2}, {9.1f, 3}, {40.0f, 3}, {NAN, 0}}};
  for (const auto& [spread, count] : passes) EXPECT_EQ(SmoothingPasses(spread), count) << spread;
  // On a flat line each pass takes more of the noise out (white noise
  // through 1 2 1, 1 4 6 4 1, 1 6 15 20 15 6 1 keeps 0.375, 0.273 and
  // 0.226 of its power), and a ramp still keeps its slope.
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 10.0f);
  std::array<float, kSlots> flat{};
  for (float& v : flat) v = 100.0f + noise(random);
  double last = 1e9;
  for (float spread : {4.0f, 7.0f, 10.0f}) {
    std::array<float, kSlots> smoothed = flat;
    SmoothForNoise(spread, smoothed);
    double power = 0.0;
    for (int k = kPorchSlots + 3; k + 3 < kSlots; ++k) power += (smoothed[k] - 100.0f) * (smoothed[k] - 100.0f);
    EXPECT_LT(power, 0.9 * last) << spread;
    last = power;
  }
  std::array<float, kSlots> ramp{};
  for (int k = 0; k < kSlots; ++k) ramp[k] = 2.0f * static_cast<float>(k);
  const std::array<float, kSlots> kept = ramp;
  SmoothForNoise(10.0f, ramp);
  for (int k = kPorchSlots + 3; k + 3 < kSlots; ++k) EXPECT_NEAR(ramp[k], kept[k], 1e-4f) << k;
}

std::array<float, kSlots> Values(float base, std::mt19937& random, float noise) {
  std::normal_distribution<float> spread(0.0f, noise);
  std::array<float, kSlots> v{};
  for (int k = 0; k < kSlots; ++k) v[k] = base + static_cast<float>(k) + spread(random);
  return v;
}

TEST(FrameAverager, AveragesAStillPictureAndStartsAfreshOnANewOne) {
  std::mt19937 random(3);
  FrameAverager averager(8);
  std::array<float, kSlots> shown{};
  // Ten frames of a still, noisy picture: the last shows the mean of 8.
  double spread = 0.0;
  for (int frame = 0; frame < 10; ++frame) {
    averager.StartFrame(true);
    for (int line = 0; line < kAverageLines; ++line)
      EXPECT_FALSE(averager.AddLine(line, Values(100.0f, random, 8.0f), 8.0f, shown));
    for (int k = kPorchSlots; k < kSlots; ++k) spread += frame == 9 ? std::abs(shown[k] - (100.0f + k)) : 0.0;
  }
  EXPECT_EQ(averager.frames_in_average(), 8);
  EXPECT_LT(spread / (kSlots - kPorchSlots), 8.0 * 0.8 / std::sqrt(8.0) + 0.5);
  // Another picture: within a few lines it is found unlike the average and
  // shows its own values alone; its earlier lines are kept to be redrawn.
  averager.StartFrame(true);
  int restarted_at = -1;
  for (int line = 0; line < kAverageLines; ++line) {
    const std::array<float, kSlots> values = Values(160.0f, random, 0.0f);
    if (averager.AddLine(line, values, 8.0f, shown)) restarted_at = line;
    if (line == kAverageLines - 1) {
      for (int k = 0; k < kSlots; ++k) EXPECT_FLOAT_EQ(shown[k], values[k]);
    }
  }
  EXPECT_GE(restarted_at, 5);
  EXPECT_LE(restarted_at, 8);
  EXPECT_FLOAT_EQ(averager.Own(0)[10], 170.0f);
  EXPECT_EQ(averager.frames_in_average(), 1);
}

TEST(FrameAverager, AFrameOutOfSyncStartsTheAverageAndOneFrameIsNoAverage) {
  std::mt19937 random(5);
  FrameAverager averager(4);
  std::array<float, kSlots> shown{};
  for (int frame = 0; frame < 3; ++frame) {
    averager.StartFrame(true);
    averager.AddLine(0, Values(50.0f, random, 4.0f), 4.0f, shown);
  }
  EXPECT_EQ(averager.frames_in_average(), 3);
  averager.StartFrame(false);
  EXPECT_EQ(averager.frames_in_average(), 1);

  FrameAverager none(1);
  const std::array<float, kSlots> values = Values(20.0f, random, 30.0f);
  EXPECT_FALSE(none.AddLine(0, values, 0.0f, shown));
  EXPECT_EQ(shown, values);
  // Values far outside the gray scale are held to a range before averaging.
  FrameAverager two(2);
  std::array<float, kSlots> wild{};
  wild.fill(1e9f);
  two.AddLine(0, wild, 0.0f, shown);
  EXPECT_LE(shown[10], 320.0f);
}

}  // namespace
}  // namespace morvane::dsp
