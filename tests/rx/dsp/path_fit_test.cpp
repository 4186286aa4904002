// The line read through two paths, alone: a picture-like tone (a new
// level every three samples) sent over two paths of known delay and
// gains, near-equal and with the echo either side of the reading's path,
// first read through the equaliser (its ratio capped, as it is), then
// read again through the paths; each level's step read over its three
// samples against the one sent.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "rx/dsp/equaliser.h"
#include "rx/dsp/path_fit.h"
#include "picture_tone.h"

namespace morvane::dsp {
namespace {

using Complex = std::complex<double>;
constexpr int kN = Equaliser::kSize;
constexpr int kFrom = 201;  // a level starts here (kFrom + kGuard a multiple of 3)
constexpr int kCount = 132;
constexpr int kGuard = 60;

// The reading's path at gain `a`, the other q a, `lag` samples later
// (earlier where negative).
struct Channel {
  Complex a, q;
  double lag;
};

struct Reading {
  std::vector<Complex> sent;
  std::vector<std::complex<float>> z, first, read;
  bool read_again = false;
};

Reading ReadThrough(const Channel& c, uint64_t seed, double told_lag, double noise = 0.0) {
  Reading r;
  r.sent = PictureTone(kN + 2 * kGuard, seed);
  std::mt19937_64 random(seed);
  std::normal_distribution<double> gauss(0.0, std::sqrt(0.5 * noise) * std::abs(c.a));
  r.z.resize(kN);
  for (int k = 0; k < kN; ++k) {
    const Complex hiss = noise > 0.0 ? Complex(gauss(random), gauss(random)) : Complex(0.0);
    r.z[k] = std::complex<float>(c.a * (ToneAt(r.sent, k + kGuard) + c.q * ToneAt(r.sent, k + kGuard - c.lag)) + hiss);
  }
  Equaliser equaliser;
  equaliser.SetPaths(c.q, told_lag, noise);
  r.first.resize(kN);
  equaliser.Process(r.z.data(), kN, r.first.data());
  r.read = r.first;
  PathFit fit;
  r.read_again = fit.Process(r.z.data(), r.first.data(), kN, kFrom, kCount, c.q, told_lag, r.read.data());
  return r;
}

// Mean error of each level's step (radians a sample) over the line: the
// angle of its three samples' products, against the level sent.
double LevelError(const Reading& r, const std::vector<std::complex<float>>& got) {
  double error = 0.0;
  int levels = 0;
  for (int k = kFrom; k + 3 <= kFrom + kCount; k += 3, ++levels) {
    Complex want = 0.0, have = 0.0;
    for (int j = k; j < k + 3; ++j) {
      want += r.sent[j + kGuard] * std::conj(r.sent[j + kGuard - 1]);
      have += Complex(got[j]) * std::conj(Complex(got[j - 1]));
    }
    error += std::abs(std::arg(have * std::conj(want)));
  }
  return error / levels;
}

// Near-equal pairs, the other path later and earlier, 0.5 to 2 ms apart.
const std::vector<Channel> kNearEqual = {
    {40.0, std::polar(0.9, 1.0), 11.0},   {40.0, std::polar(1.0, -2.0), 11.025},
    {40.0, std::polar(1.1, 2.5), 11.0},   {40.0, std::polar(0.95, 0.3), -11.0},
    {40.0, std::polar(1.05, -1.0), -22.05}, {40.0, std::polar(0.92, 2.0), 22.05},
    {40.0, std::polar(1.0, 0.5), 6.0},
};

TEST(PathFit, ReadsNearEqualPathsTheEqualiserOnlyFilters) {
  // Over three pictures each: the levels' error through the paths at most
  // half the equaliser's and under 0.01 radians a sample (6 gray); two
  // paths exactly equal half a sample off the grid, whose notch no
  // reading fills, at most 0.85 of it.
  for (const Channel& c : kNearEqual) {
    SCOPED_TRACE(testing::Message() << "other " << c.q << ", " << c.lag << " samples later");
    const bool hardest = std::abs(std::abs(c.q) - 1.0) < 1e-9 && c.lag != std::round(c.lag);
    double first = 0.0, read = 0.0;
    for (uint64_t seed : {11u, 12u, 13u}) {
      const Reading r = ReadThrough(c, seed, c.lag);
      ASSERT_TRUE(r.read_again);
      first += LevelError(r, r.first) / 3.0;
      read += LevelError(r, r.read) / 3.0;
    }
    EXPECT_LT(read, (hardest ? 0.85 : 0.5) * first);
    if (!hardest) {
      EXPECT_LT(read, 0.01);
    }
  }
}

TEST(PathFit, InNoiseAndWithAWeakerEchoReadsNoWorseThanTheEqualiser) {
  // 20 and 15 dB of noise under the reading's path: near-equal paths read
  // with at least a tenth less error than through the equaliser (whose
  // floor follows the noise); a weaker echo, which the equaliser inverts,
  // no worse (within 5 %).
  struct Case {
    Channel c;
    double most;
  };
  for (const Case& k : std::vector<Case>{{{40.0, std::polar(0.95, 1.0), 11.0}, 0.9},
                                         {{40.0, std::polar(1.0, 0.0), 11.0}, 0.9},
                                         {{40.0, std::polar(0.6, 1.0), -11.0}, 0.9},
                                         {{40.0, std::polar(0.3, 1.0), 11.0}, 1.05}}) {
    for (double noise : {0.0, 0.01, 0.03}) {
      SCOPED_TRACE(testing::Message() << "other " << k.c.q << ", noise " << noise);
      double first = 0.0, read = 0.0;
      for (uint64_t seed : {11u, 12u, 13u}) {
        const Reading r = ReadThrough(k.c, seed, k.c.lag, noise);
        first += LevelError(r, r.first) / 3.0;
        read += LevelError(r, r.read) / 3.0;
      }
      EXPECT_LT(read, (noise == 0.0 && k.most < 1.0 ? 0.5 : k.most) * first);
    }
  }
}

TEST(PathFit, LeavesALineTheTwoPathsDoNotExplain) {
  const Channel c{40.0, std::polar(0.95, 1.0), 11.0};
  Reading r = ReadThrough(c, 11, c.lag);
  // A first reading that is not of this line (another picture's): what
  // the two paths leave is nearly all of it, and the line stays as first
  // read.
  r.first = ReadThrough(c, 99, c.lag).first;
  std::vector<std::complex<float>> out = r.first;
  PathFit fit;
  EXPECT_FALSE(fit.Process(r.z.data(), r.first.data(), kN, kFrom, kCount, c.q, c.lag, out.data()));
  EXPECT_GT(fit.fit().left_read, PathFit::kMostLeft);
  EXPECT_EQ(out, r.first);
  // Paths less than a sample apart, or a line the window does not hold.
  EXPECT_FALSE(fit.Process(r.z.data(), r.first.data(), kN, kFrom, kCount, c.q, 0.5, out.data()));
  EXPECT_FALSE(fit.Process(r.z.data(), r.first.data(), kN, kFrom, kN - kFrom, c.q, c.lag, out.data()));
  EXPECT_EQ(out, r.first);
  // The gains as they are: the reading's path 40, the other q times it
  // (its first reading is the equaliser's, at its own scale).
  ASSERT_TRUE(fit.Process(ReadThrough(c, 12, c.lag).z.data(), ReadThrough(c, 12, c.lag).first.data(), kN, kFrom,
                          kCount, c.q, c.lag, out.data()));
  EXPECT_LT(std::abs(fit.fit().other - c.q * fit.fit().reading), 1e-9 * std::abs(fit.fit().reading));
  EXPECT_LT(fit.fit().left_read, 0.1 * fit.fit().left_first);
}

}  // namespace
}  // namespace morvane::dsp
