/*
 * Holds WriteSamples to the exact bytes that std::sin gives when 128 plus the scaled sine is cut
 * to a byte. Lists of phases, evenly spaced or crowded around integer results, go through
 * WriteSamples, and each byte is compared with Reference. Two further tests look at RoughSine by
 * itself: its error must stay within kRoughSineError, yet near integers that error is enough to
 * change a byte.
 */
#include "tx/sine_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace morvane {
namespace {

constexpr double kTwoPi = 6.283185307;

// Cuts toward zero, then wraps modulo 256: amplitude 300 at a sine of 1 gives 428, which becomes
// 172.
uint8_t Reference(double amplitude, double phase) {
  return static_cast<uint8_t>(static_cast<int>(128.0 + amplitude * std::sin(phase)));
}

// Phases at which 128 + amplitude * sin lies on or next to an integer, the
// cases the cheap sine cannot settle on its own.
std::vector<double> NearIntegers(double amplitude) {
  std::vector<double> phases;
  const double pi = std::acos(-1.0);
  for (int n = -127; n <= 127; ++n) {
    const double x = std::asin(n / std::fabs(amplitude));
    // Two phases in a turn share a sine. For n = 50 and amplitude 100 they are about 0.524 and
    // 2.618, both at 178; a negative arcsine is moved up a turn, so n = -50 gives about 5.760 and
    // 3.665.
    for (double base : {x < 0 ? x + 2 * pi : x, pi - x}) {
      double up = base, down = base;
      // Walks neighbouring doubles both ways, since the cut to an integer can flip between one
      // phase and the next.
      for (int k = 0; k < 40; ++k) {
        phases.push_back(up);
        phases.push_back(down);
        up = std::nextafter(up, 10.0);
        down = std::nextafter(down, -10.0);
      }
      for (double d : {1e-12, 1e-10, 1e-8, 1e-7, 1e-6, 1e-5})
        for (double p : {base + d, base - d}) phases.push_back(p);
    }
  }
  return phases;
}

std::vector<double> Grid(double from, double to, double spacing) {
  std::vector<double> phases;
  for (double x = from; x < to; x += spacing) phases.push_back(x);
  return phases;
}

struct SampleCase {
  const char* name;
  double amplitude;
  std::vector<double> phases;
};

class SineSamples : public testing::TestWithParam<SampleCase> {};

TEST_P(SineSamples, BytesAreThoseOfStdSin) {
  const SampleCase& c = GetParam();
  // The extra byte is a guard behind the run; in the empty case it is the whole buffer.
  std::vector<uint8_t> out(c.phases.size() + 1, 0xA5);
  WriteSamples(c.amplitude, c.phases.data(), static_cast<int>(c.phases.size()), out.data());
  for (size_t i = 0; i < c.phases.size(); ++i)
    ASSERT_EQ(out[i], Reference(c.amplitude, c.phases[i])) << "phase " << c.phases[i];
  EXPECT_EQ(out.back(), 0xA5) << "wrote past the run";
}

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Phases, SineSamples,
    testing::Values(SampleCase{"whole_turn", 100.0, Grid(0.0, kTwoPi, 1e-6)},
                    SampleCase{"near_integers", 100.0, NearIntegers(100.0)},
                    SampleCase{"near_integers_largest_amplitude", 127.0, NearIntegers(127.0)},
                    SampleCase{"negative_amplitude", -100.0, NearIntegers(100.0)},
                    SampleCase{"outside_the_cheap_range", 100.0, {-1.0, -1e-300, 7.0000001, 8.0, 1e6}},
                    SampleCase{"amplitude_too_large", 300.0, Grid(0.0, kTwoPi, 1e-3)},
                    SampleCase{"odd_count", 100.0, {0.1, 0.2, 0.3}},
                    SampleCase{"single", 100.0, {0.683864}},
                    SampleCase{"none", 100.0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RoughSine, StaysWithinItsBound) {
  double worst = 0.0;
  for (double x = 0.0; x <= 7.0; x += 7e-7) worst = std::fmax(worst, std::fabs(RoughSine(x) - std::sin(x)));
  EXPECT_LE(worst, kRoughSineError);
}

// The near-integer cases really need std::sin: the cheap sine alone would
// get some of them wrong.
TEST(RoughSine, AloneWouldMissNearIntegers) {
  bool any_wrong = false;
  for (double x : NearIntegers(100.0))
    any_wrong = any_wrong || static_cast<uint8_t>(static_cast<int>(128.0 + 100.0 * RoughSine(x))) != Reference(100.0, x);
  EXPECT_TRUE(any_wrong);
}

}  // namespace
}  // namespace morvane
