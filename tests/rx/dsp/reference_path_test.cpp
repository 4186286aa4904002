// Where the path the equaliser gives back has the line start, alone: a
// sync line between picture tone sent over two paths of known delay and
// gain, the timing leaning off the path, equalised with the true paths,
// and the sync line's run found again in the equalised samples.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "common/signal_format.h"
#include "rx/dsp/equaliser.h"
#include "rx/dsp/reference_path.h"

namespace morvane::dsp {
namespace {

constexpr int kRun = kSyncRunSamples;
constexpr int kReach = 16;
constexpr int kCount = kRun + 2 * kReach;

// The tone's steps of a sync line starting at sample `at` of 512, picture
// tone (a new level every three samples, eased) either side, the run's
// edges sharp.
std::vector<double> SyncLineSteps(int at, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> level(kBlackStep, kWhiteStep);
  std::vector<double> steps(Equaliser::kSize);
  double step = kBlackStep, target = kBlackStep;
  for (int k = 0; k < Equaliser::kSize; ++k) {
    if (k % 3 == 0) target = level(random);
    step += 0.5 * (target - step);
    steps[static_cast<size_t>(k)] = k >= at && k < at + kRun ? kSyncStep : step;
  }
  return steps;
}

// The steps over two paths (the timing's and another q times as strong
// `lag` samples later), through the equaliser set to them, read from
// sample `from` on.
std::vector<double> EqualisedSteps(const std::vector<double>& sent, std::complex<double> q, int lag, int from) {
  std::vector<std::complex<double>> s(sent.size());
  double phase = 0.0;
  for (size_t k = 0; k < sent.size(); ++k) s[k] = std::polar(1.0, phase += sent[k]);
  std::vector<std::complex<float>> z(sent.size()), y(sent.size());
  for (int k = 0; k < static_cast<int>(z.size()); ++k) {
    std::complex<double> v = s[static_cast<size_t>(k)];
    if (k - lag >= 0 && k - lag < static_cast<int>(s.size())) v += q * s[static_cast<size_t>(k - lag)];
    z[static_cast<size_t>(k)] = std::complex<float>(v);
  }
  Equaliser equaliser;
  equaliser.SetPaths(q, lag);
  equaliser.Process(z.data(), static_cast<int>(z.size()), y.data());
  std::vector<double> steps(kCount);
  for (int k = 0; k < kCount; ++k) {
    const std::complex<float> p = y[static_cast<size_t>(from + k)] * std::conj(y[static_cast<size_t>(from + k - 1)]);
    steps[static_cast<size_t>(k)] = std::arg(p);
  }
  return steps;
}

TEST(ReferencePath, FindsThePathTheEqualiserGivesBack) {
  struct Case {
    std::complex<double> q;
    int lag;
    int lean;  // where the path has the line start, against the timing
  };
  const Case cases[] = {
      {{0.5, 0.0}, 11, 0},           // the timing on the path
      {{0.0, 0.6}, 11, -6},          // the timing leaning toward a later echo
      {std::polar(0.7, 2.0), -9, 5},  // toward an earlier one
      {{-0.4, 0.3}, 22, -8},
  };
  constexpr int kTimed = 200;  // where the timing has the line start
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lag);
    ReferencePath reference;
    for (uint64_t line = 0; line < 16; ++line) {
      const std::vector<double> steps = SyncLineSteps(kTimed + c.lean, line + 1);
      const int from = static_cast<int>(std::floor(kTimed + reference.offset() + 0.5)) - kReach;
      const std::vector<double> tone = EqualisedSteps(steps, c.q, c.lag, from);
      const double before = reference.offset();
      ASSERT_TRUE(reference.SyncLine(tone.data(), kCount, from - kTimed, kRun, kSyncStep, kBlackStep));
      // A quarter of the way each sync line.
      if (line == 0) {
        EXPECT_NEAR(reference.offset(), ReferencePath::kShare * c.lean, 0.3);
      }
      EXPECT_LE(std::abs(reference.offset() - c.lean), std::abs(before - c.lean) + 0.3);
    }
    // Within a third of a sample of the path after sixteen sync lines.
    EXPECT_NEAR(reference.offset(), c.lean, 0.3);
  }
}

TEST(ReferencePath, KeepsItsOffsetWithoutACleanRun) {
  ReferencePath reference;
  const std::vector<double> run = SyncLineSteps(200 + 4, 1);
  std::vector<double> tone(run.begin() + 200 - kReach, run.begin() + 200 - kReach + kCount);
  ASSERT_TRUE(reference.SyncLine(tone.data(), kCount, -kReach, kRun, kSyncStep, kBlackStep));
  const double kept = reference.offset();
  EXPECT_NEAR(kept, ReferencePath::kShare * 4.0, 0.3);
  // Picture tone alone: no sync line there.
  const std::vector<double> picture = SyncLineSteps(10000, 2);
  EXPECT_FALSE(reference.SyncLine(picture.data(), kCount, -kReach, kRun, kSyncStep, kBlackStep));
  EXPECT_EQ(reference.offset(), kept);
  // A run farther off than a path can be from the timing is another line's.
  EXPECT_FALSE(reference.SyncLine(tone.data(), kCount, 40.0, kRun, kSyncStep, kBlackStep));
  EXPECT_EQ(reference.offset(), kept);
  // Too few samples for the run.
  EXPECT_FALSE(reference.SyncLine(tone.data(), kRun - 1, -kReach, kRun, kSyncStep, kBlackStep));
  reference.Reset();
  EXPECT_EQ(reference.offset(), 0.0);
}

}  // namespace
}  // namespace morvane::dsp
