/*
 * Checks the quadrature products against the standard library's sine and cosine in two layers. The
 * rough sine and cosine must stay within 1e-15 of the library, and the finished float products
 * must match it bit for bit. Inputs are phases stepped as an oscillator would step them, plus edge
 * cases and products placed almost exactly between two floats.
 */
#include "rx/quadrature_products.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace morvane {
namespace {

// Every phase the oscillator takes in its first million samples.
std::vector<double> OscillatorPhases(int count) {
  std::vector<double> phases;
  double phase = 0.0;
  for (int n = 0; n < count; ++n) {
    phase += 1.13977304;
    // One subtraction is enough because the step is smaller than the wrap: the sixth sum,
    // 6.83863824, becomes 0.555452933.
    if (!(phase < 6.283185307)) phase -= 6.283185307;
    phases.push_back(phase);
  }
  return phases;
}

void ExpectLibraryProducts(float y, double phase) {
  const Products p = QuadratureProducts(y, phase);
  const float q = static_cast<float>(static_cast<double>(y) * std::sin(phase));
  const float i = static_cast<float>(static_cast<double>(y) * std::cos(phase));
  // Comparing bits tells 0.0 from -0.0, which a float comparison would call equal.
  ASSERT_EQ(std::bit_cast<uint32_t>(p.q), std::bit_cast<uint32_t>(q)) << y << " at " << phase;
  ASSERT_EQ(std::bit_cast<uint32_t>(p.i), std::bit_cast<uint32_t>(i)) << y << " at " << phase;
}

TEST(QuadratureProducts, PolynomialIsWithinItsBound) {
  std::vector<double> phases = OscillatorPhases(1'000'000);
  for (int k = 0; k <= 200000; ++k) phases.push_back(6.283185307 * k / 200000.0);
  for (double edge : {0.0, M_PI / 4, 3 * M_PI / 4, 5 * M_PI / 4, 7 * M_PI / 4, 6.283185307}) {
    // Offsets reach 5e-15 to either side of an edge, a few neighbouring doubles; the clamp keeps
    // the phases around 0.0 from going negative.
    for (int d = -50; d <= 50; ++d) phases.push_back(std::max(0.0, edge + d * 1e-16));
  }
  double worst = 0.0;
  for (double phase : phases) {
    double s, c;
    RoughSinCos(phase, s, c);
    worst = std::max({worst, std::abs(s - std::sin(phase)), std::abs(c - std::cos(phase))});
  }
  EXPECT_LT(worst, 1e-15);
}

TEST(QuadratureProducts, AlwaysTheFloatsOfTheLibrarySineAndCosine) {
  const std::vector<double> phases = OscillatorPhases(200000);
  uint32_t noise = 99;
  const float odd_ones[] = {0.0f, -0.0f, 1.0f, -1.0f, 127.0f, -128.0f, 1e-30f, -3e-39f,
                           std::numeric_limits<float>::denorm_min(), 300.5f};
  for (size_t n = 0; n < phases.size(); ++n) {
    noise = noise * 1664525u + 1013904223u;
    // Values like the high-pass output, and now and then an odd one.
    float y = static_cast<float>(static_cast<int32_t>(noise) / 8388608.0);
    if (n % 97 == 0) y = odd_ones[(n / 97) % std::size(odd_ones)];
    ExpectLibraryProducts(y, phases[n]);
  }
}

TEST(QuadratureProducts, ProductsRightAtAFloatBoundary) {
  // Phases picked so that y * sin or y * cos lies a hair from halfway
  // between two floats: only the library's own values settle the rounding.
  int near_misses = 0;
  for (float y : {100.37f, -57.5f, 3.0e-3f, 1.0f, -126.99f}) {
    for (int k = 1; k < 400; ++k) {
      const float target = static_cast<float>(std::abs(y) * (0.0025 * k));
      // The midpoint of two adjacent floats needs one more bit than a float has, so a double holds
      // it exactly.
      const double halfway = (static_cast<double>(target) +
                              std::nextafter(target, std::numeric_limits<float>::max())) / 2.0;
      const double value = halfway / y;
      double sine_phase = std::asin(value);
      // A negative y makes the arcsine negative, so it moves up a turn: y = -57.5 with k = 200
      // gives about -0.52, then 5.76.
      if (sine_phase < 0.0) sine_phase += 2.0 * M_PI;
      const double cosine_phase = std::acos(value);
      const double reach = 1e-13 * halfway;
      if (std::abs(y * std::sin(sine_phase) - halfway) < reach) ++near_misses;
      if (std::abs(y * std::cos(cosine_phase) - halfway) < reach) ++near_misses;
      ExpectLibraryProducts(y, sine_phase);
      ExpectLibraryProducts(y, cosine_phase);
    }
  }
  // Guards against a vacuous pass: of 3990 products tried, over 1000 must really land beside a
  // midpoint.
  EXPECT_GT(near_misses, 1000);
}

}  // namespace
}  // namespace morvane
