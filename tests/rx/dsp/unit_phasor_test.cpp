// The unit phasors a line is made again from, alone: the cosine and sine
// of each phase, against the library's.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "rx/dsp/unit_phasor.h"

namespace morvane::dsp {
namespace {

// Within half a float's ulp of the true value (taken in long double), the
// slack that of a double's rounding: the float the true value rounds to.
void ExpectRoundedFrom(float got, long double exact, double phase) {
  const float nearest = static_cast<float>(exact);
  const long double ulp = std::nextafter(std::abs(nearest), INFINITY) - std::abs(nearest);
  EXPECT_LE(std::abs(static_cast<long double>(got) - exact), 0.5L * ulp + 1e-15L) << "phase " << phase;
}

TEST(UnitPhasors, RoundAsTheLibrarysCosineAndSineOverTheLinesPhases) {
  // Phases as a line made again reaches (a few hundred radians either way),
  // the quadrants' edges and the far ones the library takes.
  std::mt19937_64 random(11);
  std::vector<double> phases;
  for (double range : {1.0, 30.0, 600.0, kMostPhase}) {
    std::uniform_real_distribution<double> any(-range, range);
    for (int k = 0; k < 50000; ++k) phases.push_back(any(random));
  }
  for (int k = -64; k <= 64; ++k) phases.push_back(k * std::numbers::pi / 4.0);
  phases.push_back(0.0);
  phases.push_back(-0.0);
  std::vector<std::complex<float>> out(phases.size());
  UnitPhasors(phases.data(), static_cast<int>(phases.size()), out.data());
  int unlike = 0;
  for (size_t k = 0; k < phases.size(); ++k) {
    const double x = phases[k];
    ExpectRoundedFrom(out[k].real(), std::cos(static_cast<long double>(x)), x);
    ExpectRoundedFrom(out[k].imag(), std::sin(static_cast<long double>(x)), x);
    unlike += out[k] != std::complex<float>(static_cast<float>(std::cos(x)), static_cast<float>(std::sin(x)));
  }
  // The library's rounding differs from these once in hundreds of millions.
  EXPECT_LE(unlike, 1);
  EXPECT_EQ(out[phases.size() - 2], std::complex<float>(1.0f, 0.0f));

  // Beyond kMostPhase the library's own, exactly.
  const std::vector<double> far = {2.0 * kMostPhase, -1e9, 0.5};
  std::vector<std::complex<float>> far_out(far.size());
  UnitPhasors(far.data(), static_cast<int>(far.size()), far_out.data());
  for (size_t k = 0; k < far.size(); ++k)
    EXPECT_EQ(far_out[k], std::complex<float>(static_cast<float>(std::cos(far[k])), static_cast<float>(std::sin(far[k]))));
}

}  // namespace
}  // namespace morvane::dsp
