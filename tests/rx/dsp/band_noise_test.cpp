// The band's noise measured on the sync line.
#include "rx/dsp/band_noise.h"

#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <random>

namespace morvane::dsp {
namespace {

// A sync line's band samples: a steady tone of amplitude `amplitude` and
// step `step`, its gain drifting by `drift` over the line, in complex
// Gaussian noise of power `noise` a sample.
std::array<std::complex<float>, 84> SyncLine(double amplitude, double step, double drift, double noise,
                                             unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, std::sqrt(noise / 2.0));
  std::array<std::complex<float>, 84> z{};
  for (int k = 0; k < 84; ++k) {
    const double gain = amplitude * (1.0 + drift * k / 84.0);
    z[k] = std::complex<float>(std::polar(gain, step * k + 0.3) + std::complex<double>(gauss(random), gauss(random)));
  }
  return z;
}

TEST(BandNoise, TheNoiseBesideTheSyncToneAtAnyLevel) {
  // Over many sync lines, within a fifth whether the tone is strong, a
  // little off tune, fading over the line, or far under the noise. A tone
  // deep in a fade but not under it (its power over half the noise's) is
  // not all taken off: it reads up to two fifths high.
  struct Case {
    double amplitude, step, drift, noise, high, low;
  };
  for (const Case& c : {Case{40.0, -0.95, 0.0, 16.0, 0.2, 0.2}, Case{40.0, -0.9, 0.02, 1.0, 0.2, 0.2},
                        Case{0.5, 0.3, 0.0, 4.0, 0.2, 0.2}, Case{3.0, -0.95, 0.0, 16.0, 0.4, 0.0}}) {
    BandNoise noise;
    EXPECT_EQ(noise.power(), 0.0f);
    for (unsigned line = 1; line <= 40; ++line) {
      const auto z = SyncLine(c.amplitude, c.step, c.drift, c.noise, line);
      noise.SyncLine(z.data(), static_cast<int>(z.size()));
    }
    EXPECT_LT(noise.power(), (1.0 + c.high) * c.noise) << c.amplitude << " " << c.step;
    EXPECT_GT(noise.power(), (1.0 - c.low) * c.noise - 1e-3) << c.amplitude << " " << c.step;
  }
}

TEST(BandNoise, FollowsTheNoiseOverSyncLinesAndStartsAfresh) {
  BandNoise noise;
  const auto quiet = SyncLine(40.0, -0.95, 0.0, 1.0, 1);
  noise.SyncLine(quiet.data(), static_cast<int>(quiet.size()));
  const float first = noise.power();
  EXPECT_NEAR(first, 1.0f, 0.3f);
  // A noisier sync line moves it by its share; one far noisier (or the
  // picture taken for a sync line) by its share of kMostRise times it.
  const auto louder = SyncLine(40.0, -0.95, 0.0, 1.5, 2);
  noise.SyncLine(louder.data(), static_cast<int>(louder.size()));
  const float second = noise.power();
  EXPECT_GT(second, first + 0.2f * BandNoise::kNewShare);
  EXPECT_LT(second, first + 1.0f * BandNoise::kNewShare);
  const auto loud = SyncLine(40.0, -0.95, 0.0, 1000.0, 3);
  noise.SyncLine(loud.data(), static_cast<int>(loud.size()));
  EXPECT_FLOAT_EQ(noise.power(), second * (1.0f + BandNoise::kNewShare * (BandNoise::kMostRise - 1.0f)));
  // A noise that stays up is followed, by that much a sync line.
  for (int line = 0; line < 30; ++line) noise.SyncLine(loud.data(), static_cast<int>(loud.size()));
  EXPECT_GT(noise.power(), 500.0f);
  // Too few samples to tell: nothing changes.
  const float kept = noise.power();
  noise.SyncLine(loud.data(), 4);
  EXPECT_EQ(noise.power(), kept);
  noise.Reset();
  EXPECT_EQ(noise.power(), 0.0f);
}

}  // namespace
}  // namespace morvane::dsp
