// The two paths' fit from the band's envelope, and the equaliser, alone: a
// picture-like FM tone sent over two paths of known delay and complex
// gains, fitted over lines of it from the tone as decided, and a line
// equalised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "rx/dsp/envelope_paths.h"
#include "rx/dsp/equaliser.h"
#include "picture_tone.h"

namespace morvane::dsp {
namespace {

constexpr double kPi = std::numbers::pi;
using Complex = std::complex<double>;
constexpr int kCount = 132;
constexpr int kMargin = EnvelopePaths::kMargin;
constexpr int kWindow = kCount + 2 * kMargin;
constexpr int kGuard = 60;  // tone either side of a window, for the delays

// Two paths, the later `delay` samples (fractional) after the earlier;
// the receiver's timing on the earlier path or on the later one.
struct Channel {
  double delay;
  bool timing_on_earlier;
  Complex earlier, later;
  // Received sample k of the tone s (s[k] the tone at the timing).
  Complex Received(const std::vector<Complex>& s, int k) const {
    const double lead = timing_on_earlier ? 0.0 : delay;
    return earlier * ToneAt(s, k + lead) + later * ToneAt(s, k + lead - delay);
  }
  // The other path against the timing's.
  Complex Other() const { return timing_on_earlier ? later / earlier : earlier / later; }
};

// The fit over `lines` lines of the tone (each a stretch of its own, with
// its own carrier phase), decided exactly or with one sample in `wrong` a
// level (40 Hz) off.
// With `noise`, white noise of that power against the two paths' added.
EnvelopePaths Fitted(const Channel& c, int lines, int wrong = 0, double noise = 0.0) {
  EnvelopePaths paths;
  std::mt19937_64 random(9);
  std::normal_distribution<double> gauss(0.0, std::sqrt(0.5 * noise * (std::norm(c.earlier) + std::norm(c.later))));
  for (int line = 0; line < lines; ++line) {
    const std::vector<Complex> s = PictureTone(kWindow + 2 * kGuard, 100 + line);
    std::vector<std::complex<float>> z(kWindow), sent(kWindow);
    double error = 0.0;
    for (int k = 0; k < kWindow; ++k) {
      if (wrong > 0 && static_cast<int>(random() % wrong) == 0) error += 2 * kPi * 40.0 / 11025.0;
      const Complex hiss = noise > 0.0 ? Complex(gauss(random), gauss(random)) : Complex(0.0);
      z[k] = std::complex<float>(c.Received(s, k + kGuard) * std::polar(1.0, 0.7 * line) + hiss);
      sent[k] = std::complex<float>(s[k + kGuard] * std::polar(1.0, error));
    }
    paths.Process(z.data(), sent.data(), kCount);
  }
  return paths;
}

// 0.5, 1 and 2 ms, the timing on either path, the echo weaker or all but
// as strong as the timing's path.
const std::vector<Channel> kChannels = {
    {6.0, true, 40.0, std::polar(20.0, 1.0)},
    {5.51, true, 40.0, std::polar(24.0, -2.5)},
    {11.0, true, std::polar(40.0, 0.3), std::polar(36.0, -2.0)},
    {11.025, true, 40.0, std::polar(12.0, 2.0)},
    {11.025, false, std::polar(30.0, 0.5), 40.0},
    {22.05, true, 40.0, std::polar(28.0, 2.0)},
    {22.05, false, std::polar(16.0, -1.0), 40.0},
};

TEST(EnvelopePaths, FindsTheDelayAndTheOtherPathsGain) {
  for (const Channel& c : kChannels) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay << (c.timing_on_earlier ? " after" : " before")
                                    << " the timing, other " << c.Other());
    const EnvelopePaths::Paths p = Fitted(c, 20).paths();
    ASSERT_TRUE(p.found);
    // The delay to the nearest sample, the timing's path told right, and
    // the other path's gain against it within 3 % of the timing's (5 %
    // at half a sample of delay).
    EXPECT_EQ(p.delay, static_cast<int>(std::lround(c.delay)));
    EXPECT_EQ(p.timing_on_earlier, c.timing_on_earlier);
    EXPECT_NEAR(p.fine_delay, c.delay, 0.25);
    EXPECT_EQ(p.other_lag, c.timing_on_earlier ? p.fine_delay : -p.fine_delay);
    const bool half = std::abs(c.delay - std::round(c.delay)) > 0.4;
    EXPECT_LT(std::abs(p.other - c.Other()), half ? 0.05 : 0.03);
    EXPECT_GT(p.explained, 0.98);
    // One sample in 16 decided 40 Hz off: the line made again drifts in
    // phase, but the envelope only sees each drift over the delay.
    const EnvelopePaths::Paths rough = Fitted(c, 20, 16).paths();
    EXPECT_EQ(rough.delay, p.delay);
    EXPECT_LT(std::abs(rough.other - c.Other()), half ? 0.1 : 0.06);
  }
}

TEST(EnvelopePaths, TellsTheTimingOnTheWeakerPath) {
  // The timing on the weaker path (as it is for a while after the paths
  // swap strength): the other path comes out the stronger.
  for (const Channel& c : std::vector<Channel>{{11.0, true, 25.0, std::polar(40.0, 1.0)},
                                               {22.0, false, std::polar(40.0, -2.0), 20.0}}) {
    SCOPED_TRACE(c.delay);
    const EnvelopePaths::Paths p = Fitted(c, 20).paths();
    EXPECT_EQ(p.timing_on_earlier, c.timing_on_earlier);
    EXPECT_GT(std::abs(p.other), 1.0);
    EXPECT_LT(std::abs(p.other - c.Other()), 0.05 * std::abs(c.Other()));
  }
}

TEST(EnvelopePaths, TellsTheNoiseFromWhatTheFitLeaves) {
  // Noise from none to 10 dB under both paths' power: read within a
  // fifth, the paths still found to 15 dB (the other's gain within 8 % of
  // the timing's).
  for (const Channel& c : {kChannels[1], kChannels[3], kChannels[6]}) {
    for (const double noise : {0.0, 0.003, 0.01, 0.03, 0.1}) {
      SCOPED_TRACE(testing::Message() << "delay " << c.delay << ", noise " << noise);
      const EnvelopePaths::Paths p = Fitted(c, 40, 0, noise).paths();
      ASSERT_TRUE(p.found);
      EXPECT_NEAR(p.noise, noise, 0.2 * noise + 5e-4);
      if (noise > 0.03) continue;
      EXPECT_EQ(p.delay, static_cast<int>(std::lround(c.delay)));
      EXPECT_LT(std::abs(p.other - c.Other()), 0.08);
    }
  }
}

TEST(EnvelopePaths, FollowsGainsThatFadeWithinAFrame) {
  // The other path's gain against the timing's (the earlier) turning and
  // changing size sample by sample, as HF fading moves it within a frame:
  // turning 1 or 2 turns a second (0.07 or 0.14 radians a line), or half a
  // turn while the later path swells from 0.4 to 1.6 times the earlier.
  // Fitted line by line, the delay is the same on every line and the gain
  // follows: each line's fit against the gain in the middle of that line
  // within most_mean on the mean and most_error at worst. The fit is of the
  // last few lines, so it lags the turning by about a line and a half and
  // comes out a little small; near equal paths the sizes scatter more.
  struct Fade {
    double delay;
    double turns_per_second;
    double size_from, size_to;  // of the later path against the earlier, over the lines
    double most_mean, most_error;
  };
  constexpr int kLines = 48, kSettled = 8;
  constexpr double kLineSeconds = kCount / 11025.0;
  for (const Fade& f : std::vector<Fade>{{11.025, 1.0, 0.5, 0.5, 0.08, 0.15},
                                         {22.05, 2.0, 0.3, 0.9, 0.19, 0.35},
                                         {11.025, 0.5, 0.4, 1.6, 0.19, 0.55}}) {
    SCOPED_TRACE(testing::Message() << "delay " << f.delay << ", " << f.turns_per_second << " turns a second");
    auto later = [&](double line) {
      const double size = f.size_from + (f.size_to - f.size_from) * line / kLines;
      return std::polar(40.0 * size, 0.4 + 2.0 * kPi * f.turns_per_second * kLineSeconds * line);
    };
    EnvelopePaths paths;
    double worst = 0.0, mean = 0.0;
    for (int line = 0; line < kLines; ++line) {
      const std::vector<Complex> s = PictureTone(kWindow + 2 * kGuard, 300 + line);
      std::vector<std::complex<float>> z(kWindow), sent(kWindow);
      for (int k = 0; k < kWindow; ++k) {
        // Each sample over the gains of its own moment.
        const Channel c{f.delay, true, 40.0, later(line + static_cast<double>(k - kMargin) / kCount)};
        z[k] = std::complex<float>(c.Received(s, k + kGuard) * std::polar(1.0, 0.7 * line));
        sent[k] = std::complex<float>(s[k + kGuard]);
      }
      paths.Process(z.data(), sent.data(), kCount);
      if (line < kSettled) continue;
      const EnvelopePaths::Paths& p = paths.paths();
      ASSERT_TRUE(p.found) << line;
      EXPECT_EQ(p.delay, static_cast<int>(std::lround(f.delay))) << line;
      EXPECT_TRUE(p.timing_on_earlier) << line;
      const double error = std::abs(p.other - later(line + 0.5) / 40.0);
      worst = std::max(worst, error);
      mean += error / (kLines - kSettled);
    }
    EXPECT_LT(mean, f.most_mean);
    EXPECT_LT(worst, f.most_error);
  }
}

TEST(EnvelopePaths, OnePathExplainsNoEchoAndResetForgets) {
  const EnvelopePaths clean = Fitted({11.0, true, 40.0, 0.0}, 20);
  EXPECT_LT(clean.paths().weaker, 1e-3 * clean.paths().stronger);
  EnvelopePaths paths = Fitted(kChannels[2], 20);
  paths.Reset();
  EXPECT_FALSE(paths.paths().found);
}

// Mean error of the phase steps over a line in the middle of a block,
// against the tone as sent at the timing.
double StepError(const std::vector<Complex>& sent, const std::vector<std::complex<float>>& got) {
  double error = 0.0;
  for (int k = 200; k < 200 + kCount; ++k) {
    const double want = std::arg(sent[k + kGuard] * std::conj(sent[k + kGuard - 1]));
    error += std::abs(std::arg(Complex(got[k]) * std::conj(Complex(got[k - 1]))) - want);
  }
  return error / kCount;
}

TEST(Equaliser, TakesTheEchoOutOfALine) {
  // The paths as fitted: the steps read through the equaliser are within
  // a fifth of the error the echo made (a near-equal pair, whose notches
  // cannot be filled, within a third).
  for (const Channel& c : kChannels) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay << ", other " << c.Other());
    const EnvelopePaths::Paths p = Fitted(c, 20).paths();
    Equaliser equaliser;
    equaliser.SetPaths(p.other, p.other_lag);
    const std::vector<Complex> s = PictureTone(Equaliser::kSize + 2 * kGuard, 77);
    std::vector<std::complex<float>> z(Equaliser::kSize), out(Equaliser::kSize);
    for (int k = 0; k < Equaliser::kSize; ++k) z[k] = std::complex<float>(c.Received(s, k + kGuard));
    equaliser.Process(z.data(), Equaliser::kSize, out.data());
    const double before = StepError(s, z), after = StepError(s, out);
    EXPECT_GT(before, 0.02);
    EXPECT_LT(after, (std::abs(c.Other()) > 0.8 ? 0.34 : 0.2) * before);
  }
}

TEST(Equaliser, FloorFollowsTheNoise) {
  // A line in noise 13 dB under both paths: with an echo of 0.7 or more
  // (not capped) the floor at the noise reads the steps with a tenth less
  // error than the least floor, which lifts the noise in the channel's
  // notches; weaker echoes gain little, and a near-equal pair or a delay
  // between the samples lose a little (within a tenth). A noise under
  // kFloor is kFloor.
  for (const Channel& c : kChannels) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay << ", other " << c.Other());
    constexpr double kNoise = 0.05;
    std::mt19937_64 random(3);
    std::normal_distribution<double> gauss(0.0, std::sqrt(0.5 * kNoise * (std::norm(c.earlier) + std::norm(c.later))));
    const std::vector<Complex> s = PictureTone(Equaliser::kSize + 2 * kGuard, 78);
    std::vector<std::complex<float>> z(Equaliser::kSize), least(Equaliser::kSize), followed(Equaliser::kSize),
        under(Equaliser::kSize);
    for (int k = 0; k < Equaliser::kSize; ++k)
      z[k] = std::complex<float>(c.Received(s, k + kGuard) + Complex(gauss(random), gauss(random)));
    Equaliser equaliser;
    equaliser.SetPaths(c.Other(), c.timing_on_earlier ? c.delay : -c.delay);
    equaliser.Process(z.data(), Equaliser::kSize, least.data());
    equaliser.SetPaths(c.Other(), c.timing_on_earlier ? c.delay : -c.delay, kNoise);
    equaliser.Process(z.data(), Equaliser::kSize, followed.data());
    const double size = std::abs(c.Other());
    EXPECT_LT(StepError(s, followed), (size > 0.65 && size < 0.8 ? 0.9 : 1.1) * StepError(s, least));
    equaliser.SetPaths(c.Other(), c.timing_on_earlier ? c.delay : -c.delay, 0.5 * Equaliser::kFloor);
    equaliser.Process(z.data(), Equaliser::kSize, under.data());
    for (int k = 0; k < Equaliser::kSize; ++k) ASSERT_EQ(under[k], least[k]) << k;
  }
}

TEST(Equaliser, PassesTheSignalAsItIsUntilGivenPaths) {
  Equaliser equaliser;
  const std::vector<Complex> s = PictureTone(Equaliser::kSize, 5);
  std::vector<std::complex<float>> z(Equaliser::kSize), out(Equaliser::kSize);
  for (int k = 0; k < Equaliser::kSize; ++k) z[k] = std::complex<float>(40.0 * s[k]);
  for (int pass = 0; pass < 2; ++pass) {
    equaliser.Process(z.data(), Equaliser::kSize, out.data());
    for (int k = 0; k < Equaliser::kSize; ++k) ASSERT_LT(std::abs(out[k] - z[k]), 1e-3f) << k;
    equaliser.SetPaths(0.5, 11.0);
    equaliser.Reset();
  }
}

}  // namespace
}  // namespace morvane::dsp
