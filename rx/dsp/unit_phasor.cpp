#include "rx/dsp/unit_phasor.h"

#include <cmath>

#include "rx/dsp/vector_clones.h"

namespace morvane::dsp {

MORVANE_VECTOR_CLONES void UnitPhasors(const double* phase, int n, std::complex<float>* out) {
  bool near = true;
  for (int i = 0; i < n; ++i) near &= std::abs(phase[i]) <= kMostPhase;
  if (!near) {
    for (int i = 0; i < n; ++i)
      out[i] = {static_cast<float>(std::cos(phase[i])), static_cast<float>(std::sin(phase[i]))};
    return;
  }
  // The phase less the nearest multiple k of pi / 2: k rounded by adding
  // and taking off 1.5 2^52, and pi / 2 in three parts, the first two
  // short enough that k times them is exact.
  constexpr double kTwoOverPi = 0.63661977236758134308;
  constexpr double kRound = 6755399441055744.0;
  constexpr double kHalfPi1 = 1.57079632673412561417e+00;
  constexpr double kHalfPi2 = 6.07710050630396597660e-11;
  constexpr double kHalfPi3 = 2.02226624879595063154e-21;
  for (int i = 0; i < n; ++i) {
    const double x = phase[i];
    const double k = (x * kTwoOverPi + kRound) - kRound;
    // The quadrant, k less the nearest multiple of 4: -2 .. 2.
    const double q = k - 4.0 * ((k * 0.25 + kRound) - kRound);
    const double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
    const double z = r * r;
    // Their Taylor series on |r| <= pi / 4, to well below an ulp; the
    // cosine's 1 - z / 2 with its rounding put back.
    const double sine =
        r + r * z *
                (-1.0 / 6.0 +
                 z * (1.0 / 120.0 +
                      z * (-1.0 / 5040.0 +
                           z * (1.0 / 362880.0 +
                                z * (-1.0 / 39916800.0 +
                                     z * (1.0 / 6227020800.0 +
                                          z * (-1.0 / 1307674368000.0 + z * (1.0 / 355687428096000.0))))))));
    const double half = 0.5 * z;
    const double w = 1.0 - half;
    const double cosine =
        w + (((1.0 - w) - half) +
             z * z *
                 (1.0 / 24.0 +
                  z * (-1.0 / 720.0 +
                       z * (1.0 / 40320.0 +
                            z * (-1.0 / 3628800.0 +
                                 z * (1.0 / 479001600.0 +
                                      z * (-1.0 / 87178291200.0 +
                                           z * (1.0 / 20922789888000.0 + z * (-1.0 / 6402373705728000.0)))))))));
    // Quadrants 1 and 3 (q = +-1) swap them; the sine is negative in 2 and
    // 3, the cosine in 1 and 2.
    const bool odd = std::abs(q) == 1.0;
    const bool far = std::abs(q) == 2.0;
    const double s = odd ? cosine : sine, c = odd ? sine : cosine;
    out[i] = {static_cast<float>(far || q == 1.0 ? -c : c), static_cast<float>(far || q == -1.0 ? -s : s)};
  }
}

}  // namespace morvane::dsp
