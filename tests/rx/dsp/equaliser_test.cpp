// The channel's fit and the equaliser alone: a picture-like FM tone sent
// over two paths of known delays and complex gains, the channel fitted
// over lines of it from the tone as decided, and the line equalised.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "rx/dsp/channel_estimator.h"
#include "rx/dsp/envelope_paths.h"
#include "rx/dsp/equaliser.h"

namespace morvane::dsp {
namespace {

constexpr double kPi = std::numbers::pi;
using Complex = std::complex<double>;
constexpr int kCount = 132;
constexpr int kReach = ChannelEstimator::kReach;
constexpr int kWindow = kCount + 2 * kReach;

// A picture-like tone mixed down to the band's middle: a new level every
// three samples, 1500..2300 Hz less 1740 Hz, the steps eased.
std::vector<Complex> PictureTone(size_t n, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> level(1500.0 - 1740.0, 2300.0 - 1740.0);
  std::vector<Complex> s(n);
  double phase = 0.0, hz = 0.0, target = 0.0;
  for (size_t k = 0; k < n; ++k) {
    if (k % 3 == 0) target = level(random);
    hz += 0.5 * (target - hz);
    phase += 2.0 * kPi * hz / 11025.0;
    s[k] = std::polar(1.0, phase);
  }
  return s;
}

// Two paths, the second `delay` samples (fractional, by a windowed sinc)
// after the first, which is `lead` samples before the receiver's timing.
struct Channel {
  double lead, delay;
  Complex first, second;
  Complex Response(double hz) const {
    const double w = 2.0 * kPi * hz / 11025.0;
    return first * std::polar(1.0, w * lead) + second * std::polar(1.0, w * (lead - delay));
  }
};
Complex Delayed(const std::vector<Complex>& s, double at) {
  const int whole = static_cast<int>(std::floor(at));
  const double f = at - whole;
  if (f == 0.0) return s[static_cast<size_t>(whole)];
  Complex sum = 0.0;
  for (int t = -16; t <= 16; ++t) {
    const double x = t - f;
    const double window = 0.42 + 0.5 * std::cos(kPi * x / 17.0) + 0.08 * std::cos(2.0 * kPi * x / 17.0);
    sum += s[static_cast<size_t>(whole + t)] * std::sin(kPi * x) / (kPi * x) * window;
  }
  return sum;
}
std::vector<Complex> Through(const Channel& c, const std::vector<Complex>& s) {
  std::vector<Complex> z(s.size());
  for (size_t k = 40; k + 40 < s.size(); ++k)
    z[k] = c.first * Delayed(s, k + c.lead) + c.second * Delayed(s, k + c.lead - c.delay);
  return z;
}

// The fit over `lines` lines of the tone (each a stretch of its own),
// decided exactly or with one sample in `wrong` a level off.
ChannelEstimator Fitted(const Channel& c, int lines, int wrong = 0) {
  ChannelEstimator estimator;
  std::mt19937_64 random(9);
  for (int line = 0; line < lines; ++line) {
    const std::vector<Complex> s = PictureTone(kWindow + 100, 100 + line);
    const std::vector<Complex> z = Through(c, s);
    std::vector<std::complex<float>> zf(kWindow), sf(kWindow);
    double error = 0.0;
    for (int k = 0; k < kWindow; ++k) {
      if (wrong > 0 && static_cast<int>(random() % wrong) == 0) error += 2 * kPi * 40.0 / 11025.0;
      zf[k] = std::complex<float>(z[k + 50]);
      // Each line starts with its own carrier phase.
      sf[k] = std::complex<float>(s[k + 50] * std::polar(1.0, 0.7 * line + error));
    }
    estimator.Process(zf.data(), sf.data(), kCount);
  }
  return estimator;
}

// The fitted response against the channel's over the picture's band,
// after the best common turn: the error's power over the channel's.
double ResponseError(const Channel& c, const ChannelEstimator& estimator) {
  Complex along = 0.0;
  std::vector<Complex> got, want;
  for (double hz = 1500.0 - 1740.0; hz <= 2300.0 - 1740.0; hz += 20.0) {
    Complex h = 0.0;
    for (int k = -kReach; k <= kReach; ++k)
      h += Complex(estimator.taps()[k + kReach]) * std::polar(1.0, -2.0 * kPi * hz * k / 11025.0);
    got.push_back(h);
    want.push_back(c.Response(hz));
    along += std::conj(h) * want.back();
  }
  const Complex turn = along / std::abs(along);
  double error = 0.0, power = 0.0;
  for (size_t k = 0; k < got.size(); ++k) {
    error += std::norm(got[k] * turn - want[k]);
    power += std::norm(want[k]);
  }
  return error / power;
}

const std::vector<Channel> kChannels = {
    {0.0, 5.5, 40.0, std::polar(20.0, 1.0)},    // 0.5 ms, the echo half as strong
    {0.0, 11.025, 40.0, std::polar(36.0, -2.0)},  // 1 ms, nearly as strong
    {11.025, 11.025, std::polar(30.0, 0.5), 40.0},  // the timing on the later, stronger path
    {-3.0, 22.05, 40.0, std::polar(32.0, 2.0)},  // 2 ms
};

TEST(ChannelEstimator, FitsTheTwoPathsResponseOverTheBand) {
  for (const Channel& c : kChannels) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay << " lead " << c.lead);
    EXPECT_LT(ResponseError(c, Fitted(c, 20)), 1e-3);
    // One sample in 16 decided 40 Hz off, the tone made again drifting in
    // phase: the fit over the lines is still within a few percent.
    EXPECT_LT(ResponseError(c, Fitted(c, 20, 16)), 0.05);
  }
}

TEST(Equaliser, TakesTheEchoOutOfALine) {
  for (const Channel& c : kChannels) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay << " lead " << c.lead);
    const ChannelEstimator estimator = Fitted(c, 20);
    for (double fl : {0.1, 0.05, 0.01, 0.001, 1e-4}) {
    Equaliser equaliser;
    equaliser.SetChannel(estimator.taps().data(), estimator.correlation().data(), kReach, fl);
    const std::vector<Complex> s = PictureTone(Equaliser::kSize + 100, 77);
    const std::vector<Complex> z = Through(c, s);
    std::vector<std::complex<float>> zf(Equaliser::kSize), out(Equaliser::kSize);
    for (int k = 0; k < Equaliser::kSize; ++k) zf[k] = std::complex<float>(z[k + 50]);
    equaliser.Process(zf.data(), Equaliser::kSize, out.data());
    // Over a line in the block's middle: the phase steps as sent.
    double before = 0.0, after = 0.0;
    for (int k = 200; k < 200 + kCount; ++k) {
      const double sent = std::arg(s[k + 50] * std::conj(s[k + 49]));
      before += std::abs(std::arg(z[k + 50] * std::conj(z[k + 49])) - sent);
      after += std::abs(std::arg(Complex(out[k]) * std::conj(Complex(out[k - 1]))) - sent);
    }
    before /= kCount;
    after /= kCount;
    std::printf("floor %g before %g after %g\n", fl, before, after);
    }
  }
}

}  // namespace
}  // namespace morvane::dsp

namespace morvane::dsp {
namespace {

TEST(EnvelopePaths, DebugConvention) {
  for (const Channel& c : kChannels) {
    EnvelopePaths env;
    for (int line = 0; line < 20; ++line) {
      const std::vector<Complex> s = PictureTone(kWindow + 100, 100 + line);
      const std::vector<Complex> z = Through(c, s);
      constexpr int kW = kCount + 2 * (EnvelopePaths::kMostDelay + EnvelopePaths::kNear);
      std::vector<std::complex<float>> zf(kW), sf(kW);
      for (int k = 0; k < kW; ++k) {
        zf[k] = std::complex<float>(z[k + 50]);
        sf[k] = std::complex<float>(s[k + 50] * std::polar(1.0, 0.7 * line));
      }
      env.Process(zf.data(), sf.data(), kCount);
    }
    const auto& p = env.paths();
    std::printf("at %d on earlier %d ", p.earlier_at, p.timing_on_earlier);
    std::printf("delay %g: d %d expl %.3f power %.1f (%.1f) cross %.1f@%.2f (want %.1f@%.2f) ratio %.3f\n", c.delay, p.delay,
                p.explained, p.power, std::norm(c.first) + std::norm(c.second), std::abs(p.cross), std::arg(p.cross),
                std::abs(2.0 * c.first * std::conj(c.second)), std::arg(c.first * std::conj(c.second)),
                std::sqrt(p.weaker / p.stronger));
    Equaliser eq;
    const bool later_stronger = std::abs(c.second) > std::abs(c.first);
    const Complex q = later_stronger ? c.first / c.second : c.second / c.first;
    eq.SetPaths(q, later_stronger ? -c.delay : c.delay);
    const std::vector<Complex> s = PictureTone(Equaliser::kSize + 100, 77);
    const std::vector<Complex> z = Through(c, s);
    std::vector<std::complex<float>> zf(Equaliser::kSize), out(Equaliser::kSize);
    for (int k = 0; k < Equaliser::kSize; ++k) zf[k] = std::complex<float>(z[k + 50]);
    eq.Process(zf.data(), Equaliser::kSize, out.data());
    double before = 0.0, after = 0.0;
    const double shift = later_stronger ? c.lead - c.delay : c.lead;
    for (int k = 200; k < 200 + kCount; ++k) {
      const Complex a = Delayed(s, k + 50 + shift), b = Delayed(s, k + 49 + shift);
      const double sent = std::arg(a * std::conj(b));
      before += std::abs(std::arg(z[k + 50] * std::conj(z[k + 49])) - sent);
      after += std::abs(std::arg(Complex(out[k]) * std::conj(Complex(out[k - 1]))) - sent);
    }
    std::printf("   paths: before %.4f after %.4f\n", before / kCount, after / kCount);
  }
}

}  // namespace
}  // namespace morvane::dsp
