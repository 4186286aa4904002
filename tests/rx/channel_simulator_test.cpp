// The simulated radio channel's fading and SSB filter, which the
// receivers' channel figures rest on.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "support/channel_simulator.h"

namespace morvane::testing {
namespace {

constexpr double kRate = 11025.0;

TEST(FadingGains, HaveUnitPowerAndTheGaussianDopplerSpreadAsked) {
  for (double spread : {0.5, 1.0}) {
    SCOPED_TRACE(spread);
    // Long enough for many fades: 600 / spread seconds.
    const size_t samples = static_cast<size_t>(600.0 / spread * kRate);
    const std::vector<std::complex<double>> g = FadingGains(samples, spread, 11);
    double power = 0.0;
    for (const auto& v : g) power += std::norm(v);
    EXPECT_NEAR(power / static_cast<double>(samples), 1.0, 0.15);
    // A Gaussian spectrum of sigma = spread / 2 correlates over a lag t
    // as exp(-2 pi^2 sigma^2 t^2): a half at t = 0.375 / spread.
    const double sigma = spread / 2.0;
    for (double lag_s : {0.2 / spread, 0.375 / spread, 0.6 / spread}) {
      const size_t lag = static_cast<size_t>(lag_s * kRate);
      std::complex<double> sum = 0.0;
      for (size_t n = 0; n + lag < samples; n += 7) sum += g[n + lag] * std::conj(g[n]);
      const double correlation = std::abs(sum) / (power / 7.0);
      const double expected =
          std::exp(-2.0 * std::numbers::pi * std::numbers::pi * sigma * sigma * lag_s * lag_s);
      EXPECT_NEAR(correlation, expected, 0.1) << "lag " << lag_s << " s";
    }
  }
  // Seeded: the same seed, the same fading; another seed, another one.
  EXPECT_EQ(FadingGains(5000, 0.5, 3), FadingGains(5000, 0.5, 3));
  EXPECT_NE(FadingGains(5000, 0.5, 3), FadingGains(5000, 0.5, 4));
}

TEST(JakesGains, HaveUnitPowerAndTheBesselCorrelationOfJakesSpectrum) {
  for (double doppler : {0.5, 1.0}) {
    SCOPED_TRACE(doppler);
    const size_t samples = static_cast<size_t>(300.0 / doppler * kRate);
    const std::vector<std::complex<double>> g = JakesGains(samples, doppler, 11);
    double power = 0.0;
    for (const auto& v : g) power += std::norm(v);
    EXPECT_NEAR(power / static_cast<double>(samples), 1.0, 0.05);
    // Jakes's spectrum correlates over a lag t as J0(2 pi fd t): its
    // first zero at 0.383 / fd, negative after it.
    for (double lag_s : {0.1 / doppler, 0.25 / doppler, 0.383 / doppler, 0.6 / doppler}) {
      const size_t lag = static_cast<size_t>(lag_s * kRate);
      std::complex<double> sum = 0.0;
      for (size_t n = 0; n + lag < samples; n += 7) sum += g[n + lag] * std::conj(g[n]);
      const double correlation = sum.real() / (power / 7.0);
      EXPECT_NEAR(correlation, std::cyl_bessel_j(0.0, 2.0 * std::numbers::pi * doppler * lag_s), 0.06)
          << "lag " << lag_s << " s";
    }
  }
  EXPECT_EQ(JakesGains(5000, 0.5, 3), JakesGains(5000, 0.5, 3));
  EXPECT_NE(JakesGains(5000, 0.5, 3), JakesGains(5000, 0.5, 4));
}

// The channel's gain for a steady tone of `hz`.
double ToneGain(const ChannelConditions& c, double hz) {
  std::vector<uint8_t> sent(3000);
  for (size_t n = 0; n < sent.size(); ++n)
    sent[n] = static_cast<uint8_t>(
        std::lround(128.0 + 100.0 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / kRate)));
  const std::vector<uint8_t> got = SimulateChannel(sent, c);
  double in = 0.0, out = 0.0;
  for (size_t n = 500; n < 2500; ++n) {
    in += (sent[n] - 128.0) * (sent[n] - 128.0);
    out += (got[n] - 128.0) * (got[n] - 128.0);
  }
  return std::sqrt(out / in);
}

TEST(Fading, TwoPathsTheDelayApartMakeNotchesOneOverTheDelayApart) {
  // With the paths' gains all but still over the tone, the channel's gain
  // over frequency repeats every 1 / delay, and is not flat.
  for (const double delay_ms : {0.5, 1.0, 2.0}) {
    SCOPED_TRACE(delay_ms);
    ChannelConditions c;
    c.fading = {delay_ms, 1e-3};
    c.seed = 2;  // a seed whose two paths come in about as strong
    const double period = 1000.0 / delay_ms;
    double least = 1e9, most = 0.0;
    for (double hz = 400.0; hz < 400.0 + period; hz += period / 8.0) {
      const double gain = ToneGain(c, hz);
      EXPECT_NEAR(ToneGain(c, hz + period), gain, 0.03 + 0.05 * gain) << hz << " Hz";
      least = std::min(least, gain);
      most = std::max(most, gain);
    }
    EXPECT_GT(most, 1.3 * least);
  }
  // Seeded: the same seed fades alike.
  ChannelConditions c;
  c.fading = kFadingModerate;
  std::vector<uint8_t> sent(20000);
  for (size_t n = 0; n < sent.size(); ++n) sent[n] = static_cast<uint8_t>(128 + (n * 7919 % 101) - 50);
  EXPECT_EQ(SimulateChannel(sent, c), SimulateChannel(sent, c));
  ChannelConditions other = c;
  other.seed = 2;
  EXPECT_NE(SimulateChannel(sent, c), SimulateChannel(sent, other));
}

TEST(SsbFilter, PassesThreeHundredToTwentyEightHundredHertz) {
  struct Case {
    double hz, least, most;
  };
  for (const Case t : {Case{100.0, 0.0, 0.05}, Case{300.0, 0.4, 0.6}, Case{600.0, 0.97, 1.03},
                       Case{1200.0, 0.97, 1.03}, Case{2300.0, 0.97, 1.03}, Case{2800.0, 0.4, 0.6},
                       Case{3300.0, 0.0, 0.05}}) {
    std::vector<uint8_t> sent(11025);
    for (size_t n = 0; n < sent.size(); ++n)
      sent[n] = static_cast<uint8_t>(std::lround(128.0 + 100.0 * std::sin(2 * std::numbers::pi * t.hz * n / kRate)));
    ChannelConditions c;
    c.ssb_filter = true;
    const std::vector<uint8_t> got = SimulateChannel(sent, c);
    double in = 0.0, out = 0.0;
    for (size_t n = 2000; n < 9000; ++n) {
      in += (sent[n] - 128.0) * (sent[n] - 128.0);
      out += (got[n] - 128.0) * (got[n] - 128.0);
    }
    const double gain = std::sqrt(out / in);
    EXPECT_GE(gain, t.least) << t.hz << " Hz";
    EXPECT_LE(gain, t.most) << t.hz << " Hz";
  }
}

}  // namespace
}  // namespace morvane::testing
