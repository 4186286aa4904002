// The blocks that make the picture: the ring of products, the slot
// estimator, the smoothing and the frame averager.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(SlotNoise, GoesAsTheNoiseOverTheAmplitudeSquaredThenItsRoot) {
  // Above the knee: the noise over the amplitude squared; past it, its
  // square root; no noise measured, or a clean slot, none at all.
  const float at_knee = static_cast<float>(kSlotNoiseGain * kSlotNoiseKnee);
  EXPECT_NEAR(SlotNoise(10.0, static_cast<float>(100.0 * kSlotNoiseKnee)), at_knee, 1e-3f * at_knee);
  EXPECT_NEAR(SlotNoise(20.0, static_cast<float>(100.0 * kSlotNoiseKnee)), at_knee / 4, 1e-3f * at_knee);
  EXPECT_NEAR(SlotNoise(5.0, static_cast<float>(100.0 * kSlotNoiseKnee)), at_knee * 2, 1e-3f * at_knee);
  EXPECT_EQ(SlotNoise(10.0, 0.0f), 0.0f);
  EXPECT_EQ(SlotNoise(40.0, 0.01f), 0.0f);  // an 8-bit clean signal's
  EXPECT_EQ(SlotNoise(0.0, 1.0f), kMostSlotNoise);
  EXPECT_EQ(SlotNoise(1e-9, 1.0f), kMostSlotNoise);
}

// A line of slots: the picture's values, and the values read with noise
// of the given spread (gray) on each slot.
struct NoisyLine {
  std::array<float, kSlots> truth{}, read{}, noise{};
};
NoisyLine ReadWithNoise(const std::array<float, kSlots>& truth, const std::array<float, kSlots>& spread,
                        unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  NoisyLine line;
  line.truth = truth;
  for (int k = 0; k < kSlots; ++k) {
    line.read[k] = truth[k] + spread[k] * gauss(random);
    line.noise[k] = spread[k] * spread[k];
  }
  return line;
}
double MeanError(const std::array<float, kSlots>& a, const std::array<float, kSlots>& b, int from, int to) {
  double sum = 0.0;
  for (int k = from; k < to; ++k) sum += std::abs(a[k] - b[k]);
  return sum / (to - from);
}

TEST(SmoothByNoise, SlotsWithoutNoiseComeOutAsTheyWentIn) {
  std::array<float, kSlots> value{}, none{};
  std::mt19937 random(3);
  std::uniform_real_distribution<float> any(0.0f, 255.0f);
  for (float& v : value) v = any(random);
  const std::array<float, kSlots> kept = value;
  SmoothByNoise(none, kSlotRoughness, value);
  EXPECT_EQ(value, kept);
}

TEST(SmoothByNoise, AFadeWithinTheLineIsFilledFromTheSoundSlotsAround) {
  // A ramp read at 5 gray of noise, but slots 30..44 deep in a fade (60
  // gray): the smoothing takes the fade's error down to a few gray and
  // leaves the sound slots' about as they came.
  std::array<float, kSlots> ramp{}, spread{};
  for (int k = 0; k < kSlots; ++k) {
    ramp[k] = 3.0f * static_cast<float>(k);
    spread[k] = k >= 30 && k < 45 ? 60.0f : 5.0f;
  }
  double faded_before = 0.0, faded_after = 0.0, sound_before = 0.0, sound_after = 0.0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    NoisyLine line = ReadWithNoise(ramp, spread, seed);
    std::array<float, kSlots> smoothed = line.read;
    SmoothByNoise(line.noise, kSlotRoughness, smoothed);
    faded_before += MeanError(line.read, ramp, 30, 45) / 20;
    faded_after += MeanError(smoothed, ramp, 30, 45) / 20;
    sound_before += MeanError(line.read, ramp, kPorchSlots, 25) / 20;
    sound_after += MeanError(smoothed, ramp, kPorchSlots, 25) / 20;
  }
  EXPECT_GT(faded_before, 40.0);
  EXPECT_LT(faded_after, 8.0);
  EXPECT_LT(sound_after, sound_before);
  EXPECT_GT(sound_after, 0.5 * sound_before);
}

TEST(SmoothByNoise, TheNoisierTheSlotsTheMoreIsTakenOutAndACleanEdgeBlursLittle) {
  // A gentle ramp read at several noises: the noisier, the larger the
  // share of its error taken out. Bars of 0 and 200, eight slots wide,
  // read at 2 gray of noise: their 200-gray edges cost under 5 gray a
  // slot over the line (the picture is taken to change by kSlotRoughness
  // a slot: an edge that steep is smoothed as if it were noise).
  std::array<float, kSlots> bars{}, ramp{};
  for (int k = 0; k < kSlots; ++k) {
    bars[k] = (k / 8) % 2 ? 200.0f : 0.0f;
    ramp[k] = 100.0f + 1.5f * static_cast<float>(k);
  }
  auto errors = [](const std::array<float, kSlots>& truth, float noise) {
    std::array<float, kSlots> spread{};
    spread.fill(noise);
    std::pair<double, double> before_after{0.0, 0.0};
    for (unsigned seed = 1; seed <= 20; ++seed) {
      NoisyLine line = ReadWithNoise(truth, spread, seed);
      std::array<float, kSlots> smoothed = line.read;
      SmoothByNoise(line.noise, kSlotRoughness, smoothed);
      before_after.first += MeanError(line.read, truth, kPorchSlots, kSlots) / 20;
      before_after.second += MeanError(smoothed, truth, kPorchSlots, kSlots) / 20;
    }
    return before_after;
  };
  for (const auto& [noise, most_share] : {std::pair{2.0f, 0.9}, std::pair{20.0f, 0.45}, std::pair{60.0f, 0.3}}) {
    const auto [before, after] = errors(ramp, noise);
    EXPECT_LT(after, most_share * before) << noise;
  }
  const auto [before, after] = errors(bars, 2.0f);
  EXPECT_LT(after, before + 5.0);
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
  std::array<float, kSlots> shown{}, shown_noise{}, alike{};
  alike.fill(64.0f);
  // Ten frames of a still, noisy picture: the last shows the mean of 8.
  double spread = 0.0;
  for (int frame = 0; frame < 10; ++frame) {
    averager.StartFrame(true);
    for (int line = 0; line < kAverageLines; ++line)
      EXPECT_FALSE(averager.AddLine(line, Values(100.0f, random, 8.0f), alike, 8.0f, shown, shown_noise));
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
    if (averager.AddLine(line, values, alike, 8.0f, shown, shown_noise)) restarted_at = line;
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
  std::array<float, kSlots> shown{}, shown_noise{}, alike{};
  for (int frame = 0; frame < 3; ++frame) {
    averager.StartFrame(true);
    averager.AddLine(0, Values(50.0f, random, 4.0f), alike, 4.0f, shown, shown_noise);
  }
  EXPECT_EQ(averager.frames_in_average(), 3);
  averager.StartFrame(false);
  EXPECT_EQ(averager.frames_in_average(), 1);

  FrameAverager none(1);
  const std::array<float, kSlots> values = Values(20.0f, random, 30.0f);
  alike.fill(9.0f);
  EXPECT_FALSE(none.AddLine(0, values, alike, 0.0f, shown, shown_noise));
  EXPECT_EQ(shown, values);
  EXPECT_EQ(shown_noise, alike);
  // Values far outside the gray scale are held to a range before averaging.
  FrameAverager two(2);
  std::array<float, kSlots> wild{};
  wild.fill(1e9f);
  two.AddLine(0, wild, alike, 0.0f, shown, shown_noise);
  EXPECT_LE(shown[10], 320.0f);
}

TEST(FrameAverager, AFrameReadInAFadeCountsLittleAndTheMeanIsLessNoisy) {
  // Four frames of a still picture, one of them deep in a fade (noise
  // 900 gray squared, its values 60 gray off), three clear (16): the
  // faded one moves the mean by under its weight's share, and the mean's
  // noise is under a clear frame's over three.
  FrameAverager averager(4);
  std::array<float, kSlots> shown{}, shown_noise{}, clear{}, faded{}, truth{};
  clear.fill(16.0f);
  faded.fill(900.0f);
  for (int k = 0; k < kSlots; ++k) truth[k] = 100.0f + static_cast<float>(k);
  std::array<float, kSlots> off = truth;
  for (float& v : off) v += 60.0f;
  for (int frame = 0; frame < 4; ++frame) {
    averager.StartFrame(true);
    const bool in_fade = frame == 1;
    averager.AddLine(0, in_fade ? off : truth, in_fade ? faded : clear, 4.0f, shown, shown_noise);
  }
  const float w_clear = 1.0f / (16.0f + FrameAverager::kLeastWeighedNoise);
  const float w_faded = 1.0f / (900.0f + FrameAverager::kLeastWeighedNoise);
  const float moved = 60.0f * w_faded / (3 * w_clear + w_faded);
  for (int k = 0; k < kSlots; ++k) {
    EXPECT_NEAR(shown[k], truth[k] + moved, 1e-3f) << k;
    EXPECT_LT(shown_noise[k], 16.0f / 3.0f) << k;
    EXPECT_GT(shown_noise[k], 16.0f / 4.0f) << k;
  }
  EXPECT_LT(moved, 1.0f);
  // Frames without noise: a plain mean, with none.
  FrameAverager plain(2);
  std::array<float, kSlots> none{};
  for (int frame = 0; frame < 2; ++frame) {
    plain.StartFrame(true);
    plain.AddLine(0, frame == 0 ? truth : off, none, 4.0f, shown, shown_noise);
  }
  EXPECT_FLOAT_EQ(shown[20], truth[20] + 30.0f);
  EXPECT_EQ(shown_noise[20], 0.0f);
}

}  // namespace
}  // namespace morvane::dsp
