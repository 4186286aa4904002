#include "rx/fm_demodulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <numeric>
#include <vector>

#include "tone.h"

namespace morvane {
namespace {

using testing::Tone;

// A fresh demodulator as at program start, with a way to run samples and
// keep the values handed on to the picture stage.
struct Demod {
  FmDemodulator demod;
  PeakTracker peaks;

  std::vector<float> Run(const std::vector<int32_t>& samples) {
    std::vector<float> values;
    for (int32_t s : samples) values.push_back(DemodulateValue(demod, peaks, s));
    return values;
  }
};

double Mean(const std::vector<float>& v, size_t from) {
  return std::accumulate(v.begin() + from, v.end(), 0.0) / static_cast<double>(v.size() - from);
}

// Signed taps by distance from the centre, as the filters must apply them.
constexpr float kHighPassTaps[12] = {0.818393111f,   -0.168401599f, -0.1337125f,   -0.0880026519f,
                                     -0.0439051688f, -0.0110405097f, 0.00689868396f, 0.0119925998f,
                                     0.00955084898f, 0.00494308723f, 0.00147775002f, 0.0000151617496f};
constexpr float kLowPassTaps[12] = {0.363059789f,   0.283835888f,   0.111826003f,    -0.0243936796f,
                                    -0.0572120696f, -0.0211654995f, 0.0132806199f,   0.0158854108f,
                                    0.00291692908f, -0.00400547823f, -0.00246771099f, -0.0000303486104f};

TEST(FmFilters, HighPassImpulseResponseIsTheTapTable) {
  FmDemodulator demod;
  std::vector<float> out;
  out.push_back(HighPassInput(demod, 1.0f));
  for (int n = 1; n < 30; ++n) out.push_back(HighPassInput(demod, 0.0f));
  for (int n = 0; n < 23; ++n) EXPECT_EQ(out[n], kHighPassTaps[std::abs(n - 11)]) << "sample " << n;
  for (int n = 23; n < 30; ++n) EXPECT_EQ(out[n], 0.0f) << "sample " << n;
  // Oldest in cell 0, newest in cell 22.
  HighPassInput(demod, 2.0f);
  HighPassInput(demod, 3.0f);
  EXPECT_EQ(demod.hp_delay[21], 2.0f);
  EXPECT_EQ(demod.hp_delay[22], 3.0f);
  EXPECT_EQ(demod.hp_delay[20], 0.0f);
}

TEST(FmFilters, LowPassWeighsEachCellByItsTap) {
  for (int cell = 0; cell < kFilterTaps; ++cell) {
    FmDemodulator demod;
    demod.i_delay[cell] = 1.0f;
    demod.q_delay[cell] = -2.0f;
    EXPECT_EQ(LowPassI(demod), kLowPassTaps[std::abs(cell - 11)]) << "cell " << cell;
    EXPECT_EQ(LowPassQ(demod), -2.0f * kLowPassTaps[std::abs(cell - 11)]) << "cell " << cell;
    EXPECT_EQ(demod.i_delay[cell], 1.0f) << "the low-pass does not shift";
  }
  FmDemodulator flat;
  flat.i_delay.fill(1.0f);
  EXPECT_NEAR(LowPassI(flat), 1.0, 1e-4);  // unity at DC
  float y = 0.0f;
  for (int n = 0; n < 23; ++n) y = HighPassInput(flat, 1.0f);
  EXPECT_NEAR(y, -0.00198, 1e-5);  // -54 dB at DC, with the sign flipped
}

TEST(FmFilters, MixerStoresProductsWithCosineAndSineOfThePhase) {
  FmDemodulator demod;
  demod.osc_phase = 0.5;
  demod.i_delay[22] = 7.0f;
  MixQuadrature(demod, 3.0f);
  EXPECT_EQ(demod.i_delay[22], static_cast<float>(3.0 * std::cos(0.5)));
  EXPECT_EQ(demod.q_delay[22], static_cast<float>(3.0 * std::sin(0.5)));
  EXPECT_EQ(demod.i_delay[21], 7.0f);
}

TEST(FmOscillator, WrapsOnceAtTheSixthSampleAndStaysBelowTheWrap) {
  FmDemodulator demod;
  double sum = 0.0;
  for (int n = 1; n <= 5; ++n) {
    AdvanceOscillator(demod);
    sum += 1.13977304;
    EXPECT_EQ(demod.osc_phase, sum) << "sample " << n;
  }
  AdvanceOscillator(demod);
  EXPECT_EQ(demod.osc_phase, (sum + 1.13977304) - 6.283185307);
  EXPECT_NEAR(demod.osc_phase, 0.5555, 1e-4);
  for (int n = 0; n < 100000; ++n) {
    AdvanceOscillator(demod);
    ASSERT_GE(demod.osc_phase, 0.0);
    ASSERT_LT(demod.osc_phase, 6.283185307);
  }
}

// A delay line's cells as bits, so that even the sign of a zero counts.
std::array<uint32_t, kFilterTaps> Bits(const std::array<float, kFilterTaps>& cells) {
  std::array<uint32_t, kFilterTaps> bits;
  for (int c = 0; c < kFilterTaps; ++c) bits[c] = std::bit_cast<uint32_t>(cells[c]);
  return bits;
}

// A long stretch of everything a receiver may hear: tones of every level,
// a step from black to white, noise at full scale, the extremes in turn,
// digital silence, constants, a faint tone and abrupt stops into silence.
std::vector<uint8_t> MixedBytes() {
  std::vector<int32_t> input;
  auto add = [&input](const std::vector<int32_t>& part) {
    input.insert(input.end(), part.begin(), part.end());
  };
  for (double step : {0.683864, 0.854, 1.30025, 1.078, 2.9, 0.1, 0.854}) {
    add(Tone(step, 127.0, 900));
  }
  uint32_t noise = 777;
  for (int n = 0; n < 20000; ++n) {
    noise = noise * 1664525u + 1013904223u;
    input.push_back(static_cast<int32_t>(noise >> 24) - 128);
  }
  for (int n = 0; n < 500; ++n) input.push_back(n % 2 ? 127 : -128);
  add(Tone(1.30025, 100.0, 333));
  input.insert(input.end(), 300, 0);  // a stop into silence
  input.insert(input.end(), 700, 127);
  input.insert(input.end(), 700, -128);
  input.insert(input.end(), 400, 5);
  add(Tone(1.0, 3.0, 800));
  input.insert(input.end(), 61, 0);
  add(Tone(0.683864, 127.0, 5000));
  input.insert(input.end(), 1000, 0);
  std::vector<uint8_t> bytes;
  for (int32_t s : input) bytes.push_back(static_cast<uint8_t>(s + 128));
  return bytes;
}

TEST(FmDemodulator, RunsAreTheSamplesOneByOne) {
  // Runs of every length the block path handles, from single samples to
  // full runs, must give the bits of the chain sample by sample and leave
  // its very state.
  const std::vector<uint8_t> bytes = MixedBytes();
  const size_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 31, kDemodBlock, kDemodBlock - 1, 100, 1, 255, 17};
  FmDemodulator fast, slow;
  PeakTracker fast_peaks, slow_peaks;
  std::vector<float> values(kDemodBlock);
  size_t start = 0;
  for (size_t r = 0; start < bytes.size(); ++r) {
    const size_t run = std::min(lengths[r % std::size(lengths)], bytes.size() - start);
    DemodulateBlock(fast, fast_peaks, bytes.data() + start, run, values.data());
    for (size_t k = 0; k < run; ++k) {
      const int32_t s = static_cast<int32_t>(bytes[start + k]) - 128;
      const float b = DemodulateValue(slow, slow_peaks, s);
      ASSERT_EQ(std::bit_cast<uint32_t>(values[k]), std::bit_cast<uint32_t>(b))
          << "sample " << start + k;
    }
    start += run;
    ASSERT_EQ(Bits(fast.hp_delay), Bits(slow.hp_delay)) << "after sample " << start;
    ASSERT_EQ(Bits(fast.i_delay), Bits(slow.i_delay)) << "after sample " << start;
    ASSERT_EQ(Bits(fast.q_delay), Bits(slow.q_delay)) << "after sample " << start;
    ASSERT_EQ(fast.osc_phase, slow.osc_phase) << "after sample " << start;
    ASSERT_EQ(std::bit_cast<uint32_t>(fast.last_i), std::bit_cast<uint32_t>(slow.last_i));
    ASSERT_EQ(std::bit_cast<uint32_t>(fast.last_q), std::bit_cast<uint32_t>(slow.last_q));
    ASSERT_EQ(fast_peaks.maximum, slow_peaks.maximum) << "after sample " << start;
    ASSERT_EQ(fast_peaks.minimum, slow_peaks.minimum) << "after sample " << start;
  }
}

struct ToneCase {
  const char* name;
  double step;
  double expected;
};

TEST(FmDemodulator, ToneTable) {
  const ToneCase cases[] = {
      {"sync", 0.683864, -0.44028},
      {"black", 0.854, -0.28190},
      {"gray 128", 0.854 + 128 * 0.00175, -0.06173},
      {"white", 0.854 + 255 * 0.00175, +0.15979},
  };
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(c.name);
    Demod d;
    const std::vector<float> v = d.Run(Tone(c.step, 100.0, 2000));
    EXPECT_NEAR(Mean(v, 100), c.expected, 0.0005);
    for (size_t n = 100; n < v.size(); ++n) ASSERT_NEAR(v[n], c.expected, 0.01) << "sample " << n;
  }
}

TEST(FmDemodulator, FirstSampleGivesZeroWhateverItsValue) {
  for (int32_t s : {-128, -1, 0, 1, 55, 127}) {
    Demod d;
    EXPECT_EQ(d.Run({s})[0], 0.0f) << s;
  }
}

TEST(FmDemodulator, DigitalSilenceGivesZeroAndSettledPeaks) {
  Demod d;
  for (int n = 0; n < 3000; ++n) {
    ASSERT_EQ(DemodulateValue(d.demod, d.peaks, 0), 0.0f) << "sample " << n;
    ASSERT_EQ(d.peaks.maximum, -0.01f) << "sample " << n;
    ASSERT_EQ(d.peaks.minimum, 0.01f) << "sample " << n;
  }
}

TEST(FmDemodulator, ConstantInputGivesMinusSineOfTheStep) {
  // The peak beyond the constant jumps to it; the other one walks toward it.
  for (int32_t c : {50, -37, 127, -128}) {
    SCOPED_TRACE(c);
    Demod d;
    const std::vector<float> v = d.Run(std::vector<int32_t>(20000, c));
    for (size_t n = 50; n < v.size(); ++n) ASSERT_NEAR(v[n], -0.90854, 2e-5) << "sample " << n;
    const float settled_max = static_cast<float>(static_cast<double>(c) - 0.01f);
    const float settled_min = static_cast<float>(static_cast<double>(c) + 0.01f);
    EXPECT_EQ(d.peaks.maximum, settled_max);
    EXPECT_EQ(d.peaks.minimum, settled_min);
  }
  Demod up;
  up.Run(std::vector<int32_t>(100, 50));
  EXPECT_EQ(up.peaks.maximum, 49.99f);
  EXPECT_NEAR(up.peaks.minimum, 1.0, 1e-4);  // 100 steps of 0.01 from 0
}

TEST(FmDemodulator, MeanIsIndependentOfAmplitude) {
  Demod small, large;
  const double mean_small = Mean(small.Run(Tone(0.854, 5.0, 6000)), 100);
  const std::vector<float> v_large = large.Run(Tone(0.854, 127.0, 6000));
  const double mean_large = Mean(v_large, 100);
  EXPECT_NEAR(mean_small, mean_large, 0.0001);
  EXPECT_NEAR(mean_large, -0.28190, 0.0001);
  for (size_t n = 100; n < v_large.size(); ++n) ASSERT_NEAR(v_large[n], mean_large, 0.005);
}

TEST(FmDemodulator, SilenceAfterAToneIsExactlyZeroFromThe45thSample) {
  Demod d;
  d.Run(Tone(0.854 + 100 * 0.00175, 100.0, 500));
  const std::vector<float> v = d.Run(std::vector<int32_t>(300, 0));
  // v[k] is the (k + 1)th silent sample.
  EXPECT_NE(v[43], 0.0f) << "the 44th still carries the tone";
  for (size_t k = 44; k < v.size(); ++k) ASSERT_EQ(v[k], 0.0f) << "silent sample " << k + 1;
}

TEST(FmDemodulator, PeaksDriftByOneHundredthPerSampleAfterAToneStops) {
  Demod d;
  d.Run(Tone(0.854, 100.0, 500));
  ASSERT_GT(d.peaks.maximum, 98.0f);
  ASSERT_LT(d.peaks.minimum, -98.0f);
  float max = d.peaks.maximum;
  float min = d.peaks.minimum;
  int max_steps = 0;
  for (int n = 0; n < 11000; ++n) {
    DemodulateValue(d.demod, d.peaks, 0);
    // Until a peak meets the input it moves by the float drift; then it
    // sits one drift beside the input.
    const bool max_met = max <= 0.0f;
    const bool min_met = min >= 0.0f;
    if (!max_met) ++max_steps;
    ASSERT_EQ(d.peaks.maximum, max_met ? -0.01f : static_cast<float>(max - 0.01f)) << n;
    ASSERT_EQ(d.peaks.minimum, min_met ? 0.01f : static_cast<float>(min + 0.01f)) << n;
    max = d.peaks.maximum;
    min = d.peaks.minimum;
  }
  EXPECT_EQ(max, -0.01f);
  EXPECT_EQ(min, 0.01f);
  EXPECT_NEAR(max_steps, 9900, 100);  // about 100 units at 110.25 a second
}

}  // namespace
}  // namespace morvane
