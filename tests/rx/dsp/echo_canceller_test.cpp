// The echo canceller alone: a picture-like FM tone sent over two paths of
// known delays and complex gains, fitted from the tone as decided, and the
// echo taken out.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "rx/dsp/echo_canceller.h"
#include "picture_tone.h"

namespace morvane::dsp {
namespace {

constexpr double kPi = std::numbers::pi;
using Complex = std::complex<double>;
constexpr int kCount = 132;
constexpr int kWindow = kCount + 2 * EchoCanceller::kMargin;

struct Case {
  int early, late;  // path delays against the receiver's timing
  Complex early_gain, late_gain;
};

// Two paths over a line of the tone; the tone as decided is either exact
// or with `wrong` of its samples' phase steps off by a level's worth.
struct PathsRun {
  bool used;
  EchoCanceller::Fit fit;
  double echo_before, echo_after;  // what is not one clean path, over its power
  Complex cleaned_gain;             // the cleaned line as one path
};
PathsRun TwoPaths(const Case& c, int wrong = 0) {
  const int m = EchoCanceller::kMargin;
  const std::vector<Complex> s = PictureTone(kWindow + 64, 3);
  std::vector<std::complex<float>> z(kWindow), sent(kWindow), cleaned(kCount + 1);
  // s[k + 32] is the tone at the receiver's timing for window sample k.
  std::mt19937_64 random(5);
  double phase_error = 0.0;
  for (int k = 0; k < kWindow; ++k) {
    const int at = k + 32;
    z[k] = std::complex<float>(c.early_gain * s[at - c.early] + c.late_gain * s[at - c.late]);
    if (wrong > 0 && static_cast<int>(random() % kWindow) < wrong) phase_error += 2 * kPi * 20.0 / 11025.0;
    sent[k] = std::complex<float>(s[at] * std::polar(1.0, phase_error));
  }
  EchoCanceller canceller;
  PathsRun r;
  r.used = canceller.Process(z.data(), sent.data(), kCount, kWindow, cleaned.data());
  r.fit = canceller.last_fit();
  const bool late = std::abs(c.late_gain) > std::abs(c.early_gain);
  const Complex main = late ? c.late_gain : c.early_gain;
  const int main_delay = late ? c.late : c.early;
  // The cleaned line as one path of the tone: its gain the main path's
  // alone, or, where the echo is strong enough to be added in, both
  // paths' power together.
  Complex along = 0.0;
  double unit = 0.0;
  for (int k = 1; k <= kCount; ++k) {
    const int at = m + k - 1 + 32;
    along += std::conj(s[at]) * Complex(cleaned[k]);
    unit += std::norm(s[at]);
  }
  r.cleaned_gain = along / unit;
  double before = 0.0, after = 0.0, power = 0.0, cleaned_power = 0.0;
  for (int k = 1; k <= kCount; ++k) {
    const int n = m + k - 1, at = n + 32;
    before += std::norm(Complex(z[n]) - main * s[at - main_delay]);
    after += std::norm(Complex(cleaned[k]) - r.cleaned_gain * s[at]);
    power += std::norm(main);
    cleaned_power += std::norm(r.cleaned_gain);
  }
  r.echo_before = before / power;
  r.echo_after = after / cleaned_power;
  return r;
}

TEST(EchoCanceller, FindsBothPathsAndTakesTheEchoOut) {
  // 0.5, 1 and 2 ms of echo, either path the stronger, the timing on the
  // first, on the second or between them.
  for (const Case& c : std::vector<Case>{
           {0, 6, 40.0, std::polar(20.0, 1.0)},
           {0, 11, 40.0, std::polar(28.0, -2.0)},
           {-5, 6, std::polar(40.0, 0.3), std::polar(36.0, 2.0)},
           {0, 11, std::polar(24.0, 2.5), 40.0},
           {-11, 0, std::polar(30.0, 1.5), 40.0},
           {-3, 19, 40.0, std::polar(30.0, 2.0)},
           {-8, 14, std::polar(30.0, -1.0), 40.0},
       }) {
    SCOPED_TRACE(testing::Message() << "paths at " << c.early << " and " << c.late << ", gains "
                                    << c.early_gain << " and " << c.late_gain);
    const PathsRun r = TwoPaths(c);
    ASSERT_TRUE(r.used);
    const bool late = std::abs(c.late_gain) > std::abs(c.early_gain);
    EXPECT_EQ(r.fit.main_delay, late ? c.late : c.early);
    EXPECT_EQ(r.fit.echo_delay, late ? c.early : c.late);
    // The gains within 1e-3 of the main one's size (float sums over a
    // line), up to the common phase the tone as decided starts with.
    const Complex turn = (late ? c.late_gain : c.early_gain) / r.fit.main_gain;
    EXPECT_NEAR(std::abs(turn), 1.0, 1e-3);
    EXPECT_LT(std::abs(r.fit.echo_gain * turn - (late ? c.early_gain : c.late_gain)), 1e-3 * 40.0);
    EXPECT_GT(r.fit.explained, 0.999);
    // The echo, a quarter to eight tenths of the main path's power, is
    // taken out to below a millionth.
    EXPECT_GT(r.echo_before, 0.2);
    EXPECT_LT(r.echo_after, 1e-6);
    // An echo over half the main path's size (as fitted: 20 against 40
    // is either) is added in with it.
    const double main_size = std::abs(late ? c.late_gain : c.early_gain);
    const double echo_size = std::abs(late ? c.early_gain : c.late_gain);
    const bool added = std::abs(std::complex<float>(r.fit.echo_gain)) >
                       EchoCanceller::kAddEchoRatio * std::abs(std::complex<float>(r.fit.main_gain));
    if (echo_size > 0.55 * main_size) {
      EXPECT_TRUE(added);
    }
    const double size = added ? std::hypot(main_size, echo_size) : main_size;
    EXPECT_NEAR(std::abs(r.cleaned_gain), size, 1e-3 * size);
  }
}

TEST(EchoCanceller, DecisionsALittleWrongStillTakeMostOfTheEchoOut) {
  // One sample in 20 (and one in 8) decided a level of 20 Hz off: the
  // tone made again drifts in phase, and the fit with it.
  for (int wrong : {kWindow / 20, kWindow / 8}) {
    SCOPED_TRACE(wrong);
    const PathsRun r = TwoPaths({0, 11, 40.0, std::polar(28.0, -2.0)}, wrong);
    ASSERT_TRUE(r.used);
    EXPECT_EQ(r.fit.echo_delay, 11);
    EXPECT_LT(r.echo_after, 0.1 * r.echo_before);
  }
}

TEST(EchoCanceller, KeepsTheDelaysOverTheLinesAndForgetsThemOnReset) {
  // Lines of an echo 11 samples late, each a new stretch of picture, then
  // the echo moves to 19: the delays kept over the lines stay at 11 (but
  // on the odd line whose picture leaves lag 11 too like lag 0 to tell
  // them apart) and follow the move within 40 lines (half a second; the
  // delays are searched on every third line); after a reset the fit is a
  // fresh canceller's.
  struct Line {
    std::vector<std::complex<float>> z, sent;
  };
  auto make = [](int late, uint64_t seed) {
    const std::vector<Complex> s = PictureTone(kWindow + 64, seed);
    Line line{std::vector<std::complex<float>>(kWindow), std::vector<std::complex<float>>(kWindow)};
    for (int k = 0; k < kWindow; ++k) {
      line.z[k] = std::complex<float>(40.0 * s[k + 32] + std::polar(24.0, 1.0) * s[k + 32 - late]);
      line.sent[k] = std::complex<float>(s[k + 32]);
    }
    return line;
  };
  std::vector<std::complex<float>> cleaned(kCount + 1);
  auto fit = [&](EchoCanceller& canceller, const Line& line) {
    canceller.Process(line.z.data(), line.sent.data(), kCount, kWindow, cleaned.data());
    return canceller.last_fit();
  };
  EchoCanceller canceller;
  uint64_t seed = 10;
  int at_11 = 0;
  for (int k = 0; k < 30; ++k) at_11 += fit(canceller, make(11, ++seed)).echo_delay == 11;
  EXPECT_GE(at_11, 27);
  int moved_after = -1;
  for (int k = 1; k <= 40 && moved_after < 0; ++k)
    if (fit(canceller, make(19, ++seed)).echo_delay == 19) moved_after = k;
  EXPECT_GT(moved_after, 0);
  for (int k = 0; k < 30; ++k) fit(canceller, make(11, ++seed));
  canceller.Reset();
  const Line line = make(19, ++seed);
  const EchoCanceller::Fit got = fit(canceller, line);
  const EchoCanceller::Fit fresh = EchoCanceller::FitPaths(line.z.data(), line.sent.data(), kCount);
  EXPECT_EQ(got.main_delay, fresh.main_delay);
  EXPECT_EQ(got.echo_delay, fresh.echo_delay);
  EXPECT_EQ(got.echo_gain, fresh.echo_gain);
  EXPECT_EQ(got.echo_delay, 19);
}

TEST(EchoCanceller, LeavesALineWithoutEchoAlone) {
  // One path, or an echo too weak to be worth taking out: nothing
  // written, the line read as it is.
  for (const Case& c : std::vector<Case>{{0, 11, 40.0, 0.0}, {0, 11, 40.0, 3.0}}) {
    SCOPED_TRACE(std::abs(c.late_gain));
    EXPECT_FALSE(TwoPaths(c).used);
  }
  // Nothing at all received.
  std::vector<std::complex<float>> z(kWindow), s(kWindow, 1.0f), cleaned(kCount + 1);
  EchoCanceller canceller;
  EXPECT_FALSE(canceller.Process(z.data(), s.data(), kCount, kWindow, cleaned.data()));
}

}  // namespace
}  // namespace morvane::dsp
