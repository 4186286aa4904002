// The front end's blocks alone: the mixer, the band filter, the
// discriminator and its arctangent, and the tone meter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "common/audio_format.h"
#include "rx/dsp/band_filter.h"
#include "rx/dsp/discriminator.h"
#include "rx/dsp/mixer.h"
#include "rx/dsp/tone_meter.h"

namespace morvane::dsp {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(FastAngle, WithinItsBoundOfAtan2OverTheCircle) {
  // A grid over every direction and over magnitudes from tiny to large.
  double worst = 0.0;
  for (int k = 0; k <= 100000; ++k) {
    const double angle = -kPi + 2.0 * kPi * k / 100000.0;
    for (float radius : {1e-20f, 1e-3f, 1.0f, 127.0f, 1e6f, 1e30f}) {
      const float x = radius * static_cast<float>(std::cos(angle));
      const float y = radius * static_cast<float>(std::sin(angle));
      double error = std::abs(FastAngle(y, x) - std::atan2(static_cast<double>(y), x));
      error = std::min(error, 2.0 * kPi - error);  // -pi and pi are one direction
      worst = std::max(worst, error);
    }
  }
  EXPECT_LE(worst, kFastAngleError);
  // The axes exactly, and nothing at all.
  EXPECT_EQ(FastAngle(0.0f, 0.0f), 0.0f);
  EXPECT_NEAR(FastAngle(0.0f, 1.0f), 0.0, kFastAngleError);
  EXPECT_NEAR(FastAngle(1.0f, 0.0f), kPi / 2, kFastAngleError);
  EXPECT_NEAR(FastAngle(-1.0f, 0.0f), -kPi / 2, kFastAngleError);
  EXPECT_NEAR(std::abs(FastAngle(0.0f, -1.0f)), kPi, kFastAngleError);
}

TEST(Mixer, TurnsTheBytesDownAndKeepsItsPhaseAcrossCalls) {
  // A byte pattern mixed in one call and in uneven pieces: the same, and
  // each output the byte less 128 times the phasor at its sample.
  std::vector<uint8_t> bytes(1000);
  for (size_t n = 0; n < bytes.size(); ++n) bytes[n] = static_cast<uint8_t>((n * 37 + 11) % 256);
  const double step = 1740.0 * 2.0 * kPi / kSampleRate;
  std::vector<float> whole_i(bytes.size()), whole_q(bytes.size());
  Mixer whole;
  whole.Process(bytes.data(), bytes.size(), step, whole_i.data(), whole_q.data());
  for (size_t n = 0; n < bytes.size(); n += 97) {
    const std::complex<double> expected =
        (static_cast<double>(bytes[n]) - 128.0) * std::polar(1.0, -step * static_cast<double>(n));
    EXPECT_NEAR(whole_i[n], expected.real(), 1e-3) << n;
    EXPECT_NEAR(whole_q[n], expected.imag(), 1e-3) << n;
  }
  Mixer pieces;
  std::vector<float> part_i(bytes.size()), part_q(bytes.size());
  size_t at = 0;
  for (size_t piece : {1u, 255u, 3u, 500u, 241u}) {
    pieces.Process(bytes.data() + at, piece, step, part_i.data() + at, part_q.data() + at);
    at += piece;
  }
  ASSERT_EQ(at, bytes.size());
  for (size_t n = 0; n < bytes.size(); ++n) {
    ASSERT_NEAR(part_i[n], whole_i[n], 1e-3) << n;
    ASSERT_NEAR(part_q[n], whole_q[n], 1e-3) << n;
  }
  EXPECT_GE(whole.phase, 0.0);
  EXPECT_LT(whole.phase, 2.0 * kPi);
  whole.Reset();
  EXPECT_EQ(whole.phase, 0.0);

  // Runs of 256 handed over in pieces come out exactly as whole runs: the
  // phasor is set afresh at each run's start alone.
  Mixer runs, run_pieces;
  std::vector<float> runs_i(bytes.size()), runs_q(bytes.size());
  for (size_t n = 0; n + 256 <= bytes.size(); n += 256)
    runs.Process(bytes.data() + n, 256, step, runs_i.data() + n, runs_q.data() + n, 256);
  at = 0;
  for (size_t piece : {1u, 200u, 55u, 256u, 3u, 250u, 3u}) {
    run_pieces.Process(bytes.data() + at, piece, step, part_i.data() + at, part_q.data() + at, 256);
    at += piece;
  }
  ASSERT_EQ(at, 768u);
  for (size_t n = 0; n < at; ++n) {
    ASSERT_EQ(part_i[n], runs_i[n]) << n;
    ASSERT_EQ(part_q[n], runs_q[n]) << n;
  }
  EXPECT_EQ(run_pieces.phase, runs.phase);
  EXPECT_EQ(run_pieces.into_run, 0u);
}

// The band filter's gain for a steady complex tone of `hz`, once its
// history has filled.
double Gain(BandFilter& filter, double hz) {
  filter.Reset();
  const int n = 2000;
  std::vector<float> in_i(n), in_q(n), out_i(n), out_q(n);
  for (int k = 0; k < n; ++k) {
    in_i[k] = static_cast<float>(std::cos(2.0 * kPi * hz * k / kSampleRate));
    in_q[k] = static_cast<float>(std::sin(2.0 * kPi * hz * k / kSampleRate));
  }
  filter.Process(in_i.data(), in_q.data(), n, out_i.data(), out_q.data());
  double most = 0.0;
  for (int k = 200; k < n; ++k) most = std::max(most, std::hypot(static_cast<double>(out_i[k]), static_cast<double>(out_q[k])));
  return most;
}

TEST(BandFilter, PassesTheBandAndStopsWhatLiesOutside) {
  // The enhanced receiver's filter: 41 taps, 950 Hz either side of the
  // band's middle, so 1200..2300 Hz passes whatever the AFC takes off.
  BandFilter filter(DesignLowPass(41, 950.0, kSampleRate));
  EXPECT_EQ(filter.delay(), 20);
  struct Case {
    double hz, least, most;
  };
  for (const Case c : {Case{0.0, 0.999, 1.001}, Case{-300.0, 0.97, 1.0}, Case{560.0, 0.75, 0.95},
                       Case{950.0, 0.45, 0.55}, Case{-950.0, 0.45, 0.55}, Case{1900.0, 0.0, 1e-3},
                       Case{-3000.0, 0.0, 1e-3}}) {
    const double gain = Gain(filter, c.hz);
    EXPECT_GE(gain, c.least) << c.hz << " Hz";
    EXPECT_LE(gain, c.most) << c.hz << " Hz";
  }
}

TEST(BandFilter, DesignedTapsAreSymmetricAndSumToOne) {
  for (int taps : {1, 15, 41, 63}) {
    const std::vector<float> h = DesignLowPass(taps, 1300.0, kSampleRate);
    ASSERT_EQ(h.size(), static_cast<size_t>(taps));
    double sum = 0.0;
    for (int k = 0; k < taps; ++k) {
      sum += h[k];
      EXPECT_FLOAT_EQ(h[k], h[taps - 1 - k]);
    }
    EXPECT_NEAR(sum, 1.0, 1e-6) << taps;
  }
  EXPECT_THROW(DesignLowPass(40, 950.0, kSampleRate), std::invalid_argument);
  EXPECT_THROW(BandFilter(std::vector<float>(4, 0.25f)), std::invalid_argument);
}

TEST(BandFilter, AnImpulseComesOutAsTheTapsDelayedAcrossCalls) {
  const std::vector<float> taps = DesignLowPass(15, 1300.0, kSampleRate);
  BandFilter filter(taps);
  // The impulse lands in the middle of the filter's internal run, fed one
  // sample at a time and then in a long piece.
  std::vector<float> in(600, 0.0f), zero(600, 0.0f), out_i(600), out_q(600);
  in[250] = 1.0f;
  for (int k = 0; k < 300; ++k)
    filter.Process(&in[k], &zero[k], 1, &out_i[k], &out_q[k]);
  filter.Process(&in[300], &zero[300], 300, &out_i[300], &out_q[300]);
  for (int k = 0; k < 600; ++k) {
    const int tap = k - 250;
    EXPECT_FLOAT_EQ(out_i[k], tap >= 0 && tap < 15 ? taps[tap] : 0.0f) << k;
    EXPECT_EQ(out_q[k], 0.0f);
  }
}

TEST(BandFilter, ShapingAWindowMatchesTheFilterWithoutItsDelay) {
  // A line made again is shaped as the band filter shaped the received
  // one: the window's output sample k is the running filter's output at
  // k + taps - 1 (the filter's delay taken off: centred on in[k + delay]).
  const std::vector<float> taps = DesignLowPass(41, 950.0, kSampleRate);
  BandFilter filter(taps);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> any(-1.0f, 1.0f);
  constexpr int kIn = 300;
  std::vector<float> in_i(kIn), in_q(kIn), out_i(kIn), out_q(kIn);
  std::vector<std::complex<float>> in(kIn), shaped(kIn);
  for (int k = 0; k < kIn; ++k) {
    in_i[k] = any(random);
    in_q[k] = any(random);
    in[k] = {in_i[k], in_q[k]};
  }
  filter.Process(in_i.data(), in_q.data(), kIn, out_i.data(), out_q.data());
  ShapeLikeBand(taps, in.data(), kIn, shaped.data());
  for (int k = 0; k + 40 < kIn; ++k) {
    EXPECT_NEAR(shaped[k].real(), out_i[k + 40], 1e-5) << k;
    EXPECT_NEAR(shaped[k].imag(), out_q[k + 40], 1e-5) << k;
  }
  // A tone comes out at the filter's gain for it, its phase where it went in.
  const double step = 2.0 * kPi * 560.0 / kSampleRate;
  for (int k = 0; k < kIn; ++k) in[k] = std::polar(1.0f, static_cast<float>(step * k));
  ShapeLikeBand(taps, in.data(), kIn, shaped.data());
  std::complex<double> gain = 0.0;
  for (int j = 0; j < 41; ++j) gain += static_cast<double>(taps[j]) * std::polar(1.0, step * (j - 20));
  for (int k = 0; k + 40 < kIn; ++k) {
    const std::complex<double> want = gain * std::polar(1.0, step * (k + 20));
    EXPECT_NEAR(std::abs(std::complex<double>(shaped[k]) - want), 0.0, 1e-5) << k;
  }
  EXPECT_NEAR(gain.imag(), 0.0, 1e-9);
}

TEST(BandFilter, RunsOfAnyLengthGiveThePlainSumExactly) {
  // The filter holds blocks of outputs while the taps go by, the last
  // block of a run overlapping the one before: however the runs fall, each
  // output is the plain sum, the middle tap first and then the pairs
  // (so the receiver's picture does not depend on how the bytes arrive).
  std::mt19937 random(3);
  std::uniform_real_distribution<float> any(-100.0f, 100.0f);
  constexpr int kIn = 1400;
  std::vector<float> in_i(kIn + 40, 0.0f), in_q(kIn + 40, 0.0f);
  for (int k = 40; k < kIn + 40; ++k) {
    in_i[k] = any(random);
    in_q[k] = any(random);
  }
  for (int taps : {15, 41}) {
    const std::vector<float> h = DesignLowPass(taps, 950.0, kSampleRate);
    const int half = (taps - 1) / 2;
    auto plain = [&](const std::vector<float>& x, int k) {
      const float* cells = x.data() + 40 + k - (taps - 1);  // zeros before the first
      float sum = h[half] * cells[half];
      for (int t = 0; t < half; ++t) sum += h[t] * (cells[t] + cells[taps - 1 - t]);
      return sum;
    };
    BandFilter filter(h);
    std::vector<float> out_i(kIn), out_q(kIn);
    int at = 0;
    for (int piece : {1, 5, 31, 32, 33, 64, 100, 256, 300, 578}) {
      filter.Process(in_i.data() + 40 + at, in_q.data() + 40 + at, piece, out_i.data() + at,
                     out_q.data() + at);
      at += piece;
    }
    ASSERT_EQ(at, kIn);
    for (int k = 0; k < kIn; ++k) {
      ASSERT_EQ(out_i[k], plain(in_i, k)) << taps << " taps, output " << k;
      ASSERT_EQ(out_q[k], plain(in_q, k)) << taps << " taps, output " << k;
    }
  }
  // A line made again, shaped over windows of every length from one
  // output to a few blocks' worth: each output its taps in order.
  const std::vector<float> h = DesignLowPass(41, 950.0, kSampleRate);
  std::vector<std::complex<float>> in(120), shaped(120);
  for (auto& z : in) z = {any(random), any(random)};
  for (int n = 41; n <= 120; ++n) {
    std::fill(shaped.begin(), shaped.end(), std::complex<float>(7.0f, 7.0f));
    ShapeLikeBand(h, in.data(), n, shaped.data());
    for (int k = 0; k < n - 40; ++k) {
      float re = 0.0f, im = 0.0f;
      for (int j = 0; j < 41; ++j) {
        re += h[j] * in[k + j].real();
        im += h[j] * in[k + j].imag();
      }
      ASSERT_EQ(shaped[k], std::complex<float>(re, im)) << n << " in, output " << k;
    }
    EXPECT_EQ(shaped[n - 40], std::complex<float>(7.0f, 7.0f)) << "past the last output, for " << n;
  }
}

TEST(Discriminator, ItsProductTurnsByTheTonesStepAndWeighsByPower) {
  // A mixed-down tone of 300 Hz at amplitude 2: every product after the
  // first has angle 2 pi 300 / rate and magnitude 4.
  const double step = 2.0 * kPi * 300.0 / kSampleRate;
  std::vector<float> zi(64), zq(64);
  for (int k = 0; k < 64; ++k) {
    zi[k] = static_cast<float>(2.0 * std::cos(step * k));
    zq[k] = static_cast<float>(2.0 * std::sin(step * k));
  }
  Discriminator d;
  std::vector<std::complex<float>> products(64);
  d.Process(zi.data(), zq.data(), 32, products.data());
  d.Process(zi.data() + 32, zq.data() + 32, 32, products.data() + 32);
  EXPECT_EQ(products[0], std::complex<float>(0.0f, 0.0f));  // nothing before it
  for (int k = 1; k < 64; ++k) {
    EXPECT_NEAR(std::arg(products[k]), step, 1e-5) << k;
    EXPECT_NEAR(std::abs(products[k]), 4.0, 1e-4) << k;
  }
  d.Reset();
  d.Process(zi.data(), zq.data(), 1, products.data());
  EXPECT_EQ(products[0], std::complex<float>(0.0f, 0.0f));
  // Amplitude weighted: the same angle, the magnitude the amplitude's.
  Discriminator weighted;
  weighted.amplitude_weighted = true;
  weighted.Process(zi.data(), zq.data(), 64, products.data());
  EXPECT_EQ(products[0], std::complex<float>(0.0f, 0.0f));
  for (int k = 1; k < 64; ++k) {
    EXPECT_NEAR(std::arg(products[k]), step, 1e-5) << k;
    EXPECT_NEAR(std::abs(products[k]), 2.0, 1e-4) << k;
  }
}

TEST(Discriminator, PiecesOfARunGiveTheSameProductsAndSilenceStaysZero) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> any(-3.0f, 3.0f);
  constexpr int kIn = 300;
  std::vector<float> zi(kIn), zq(kIn);
  for (int k = 0; k < kIn; ++k) {
    zi[k] = any(random);
    zq[k] = any(random);
  }
  zi[100] = zq[100] = 0.0f;  // the products either side of it are nothing
  for (bool weighted : {false, true}) {
    Discriminator whole, pieces;
    whole.amplitude_weighted = pieces.amplitude_weighted = weighted;
    std::vector<std::complex<float>> a(kIn), b(kIn);
    whole.Process(zi.data(), zq.data(), kIn, a.data());
    int at = 0;
    for (int piece : {1, 2, 97, 0, 200}) {
      pieces.Process(zi.data() + at, zq.data() + at, piece, b.data() + at);
      at += piece;
    }
    ASSERT_EQ(at, kIn);
    for (int k = 0; k < kIn; ++k) ASSERT_EQ(a[k], b[k]) << k;
    EXPECT_EQ(a[100], std::complex<float>(0.0f, 0.0f));
    EXPECT_EQ(a[101], std::complex<float>(0.0f, 0.0f));
    // Any other product is the sample against the one before, scaled to
    // its magnitude's square root where weighted.
    const std::complex<float> z(zi[50], zq[50]), last(zi[49], zq[49]);
    const std::complex<float> p = z * std::conj(last);
    EXPECT_NEAR(std::abs(a[50] - (weighted ? p / std::sqrt(std::abs(p)) : p)), 0.0, 1e-5);
  }
}

// A sync line's worth of bytes (133) of a tone near the sync tone, in
// white noise for 10 dB in 2.5 kHz: over many lines the meter reads the
// tone, the guess a little off it or farther (noise read through a band
// centred elsewhere would pull it toward that band's middle). The
// silence of a sound card is no tone near the guess: exactly 128 reads
// nothing, a DC of one step reads far off.
TEST(ToneMeter, ReadsTheToneInNoiseWithoutLeaningAndSilenceFarOff) {
  const ToneMeter meter(kSampleRate);
  const double rad_per_hz = 2.0 * kPi / kSampleRate;
  constexpr double kAmplitude = 60.0;
  const double sigma = std::sqrt(kAmplitude * kAmplitude / 2.0 / 10.0 * (kSampleRate / 2.0) / 2500.0);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, sigma);
  for (const double tone_hz : {1160.0, 1200.0, 1225.0}) {
    for (const double guess_hz : {1200.0, 1170.0, 1260.0}) {
      SCOPED_TRACE(std::to_string(tone_hz) + " Hz, guessed " + std::to_string(guess_hz));
      double sum = 0.0, fine_sum = 0.0;
      constexpr int kLines = 300;
      for (int line = 0; line < kLines; ++line) {
        std::vector<uint8_t> bytes(133);
        const double phase = line * 0.7;
        for (size_t k = 0; k < bytes.size(); ++k) {
          const double x = kAmplitude * std::cos(phase + tone_hz * rad_per_hz * k) + noise(random);
          bytes[k] = static_cast<uint8_t>(std::clamp(std::lround(128.0 + x), 0L, 255L));
        }
        const ToneMeter::Reading reading = meter.Read(bytes.data(), bytes.size(), guess_hz * rad_per_hz);
        sum += reading.offset / rad_per_hz;
        fine_sum += reading.fine_offset / rad_per_hz;
      }
      // The noise pulls a little toward the guess, never away: a loop
      // that follows the reading settles on the tone.
      for (const double read : {guess_hz + sum / kLines, guess_hz + fine_sum / kLines}) {
        EXPECT_NEAR(read, tone_hz, 0.5 + 0.03 * std::abs(guess_hz - tone_hz));
        if (std::abs(read - tone_hz) > 0.5) {
          EXPECT_GT((read - tone_hz) * (guess_hz - tone_hz), 0.0);
        }
      }
    }
  }
  const std::vector<uint8_t> silent(133, 128), dc(133, 129);
  EXPECT_EQ(meter.Read(silent.data(), silent.size(), 1200.0 * rad_per_hz).offset, 0.0);
  EXPECT_GT(std::abs(meter.Read(dc.data(), dc.size(), 1200.0 * rad_per_hz).offset / rad_per_hz), 100.0);
}

}  // namespace
}  // namespace morvane::dsp
