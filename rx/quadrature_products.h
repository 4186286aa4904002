#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

namespace morvane {

// The mixer's two products, y times the sine and the cosine of the
// oscillator phase, each rounded to a float. A short polynomial gives the
// sine and cosine to within 1e-11; whenever that could tip a product to
// another float than the library's sin and cos would, those are used
// instead, so the floats are always the ones of std::sin and std::cos.

inline constexpr double kRoughError = 1e-11;

struct Products {
  float q;  // y * sin(phase)
  float i;  // y * cos(phase)
};

// sin and cos of a phase in [0, 7), to within kRoughError.
inline void RoughSinCos(double phase, double& sine, double& cosine) {
  // The nearest multiple of pi/2, taken off in two parts so that the
  // remainder r in [-pi/4, pi/4] is exact to the last bits.
  constexpr double kTwoOverPi = 0.6366197723675814;
  constexpr double kHalfPiHigh = 1.5707963267341256;  // 33 bits: q * it is exact
  constexpr double kHalfPiLow = 6.077100506506192e-11;
  const int quadrant = static_cast<int>(phase * kTwoOverPi + 0.5);
  const double q = quadrant;
  const double r = (phase - q * kHalfPiHigh) - q * kHalfPiLow;
  const double r2 = r * r;
  const double r4 = r2 * r2;
  // Taylor series to r^11 and r^12: the first term left out is below 7e-12.
  const double sin_tail =
      (-1.0 / 6 + r2 * (1.0 / 120)) + r4 * ((-1.0 / 5040 + r2 * (1.0 / 362880)) +
                                            r4 * (-1.0 / 39916800));
  const double cos_tail =
      (-1.0 / 2 + r2 * (1.0 / 24)) + r4 * ((-1.0 / 720 + r2 * (1.0 / 40320)) +
                                           r4 * (-1.0 / 3628800 + r2 * (1.0 / 479001600)));
  const double s = r + r * (r2 * sin_tail);
  const double c = 1.0 + r2 * cos_tail;
  // Quadrants 0..3: (s, c), (c, -s), (-s, -c), (-c, s). Picked with bit
  // masks, not a branch or a table: the quadrant changes nearly every sample.
  const uint64_t swap = 0 - static_cast<uint64_t>(quadrant & 1);
  const uint64_t s_bits = std::bit_cast<uint64_t>(s);
  const uint64_t c_bits = std::bit_cast<uint64_t>(c);
  const uint64_t sine_bits = (s_bits & ~swap) | (c_bits & swap);
  const uint64_t cosine_bits = (c_bits & ~swap) | (s_bits & swap);
  const uint64_t sine_sign = static_cast<uint64_t>((quadrant >> 1) & 1) << 63;
  const uint64_t cosine_sign = static_cast<uint64_t>((quadrant ^ (quadrant >> 1)) & 1) << 63;
  sine = std::bit_cast<double>(sine_bits ^ sine_sign);
  cosine = std::bit_cast<double>(cosine_bits ^ cosine_sign);
}

// The float nearest y * value when every number within reach of it rounds
// to that same float; false when a float boundary is too close to say.
inline bool SureFloat(double y, double value, float& out) {
  // Well above the polynomial's error and the library's together.
  constexpr double kReach = 4 * kRoughError;
  const double product = y * value;
  const double reach = std::abs(y) * kReach;
  const float low = static_cast<float>(product - reach);
  const float high = static_cast<float>(product + reach);
  out = static_cast<float>(product);
  return low == high;
}

// The products from the polynomial; false when the library must decide.
// Near a zero of the sine or cosine even the sign could differ: the
// library decides there too.
inline bool RoughProducts(float y, double phase, Products& p) {
  const double yd = y;
  double sine, cosine;
  RoughSinCos(phase, sine, cosine);
  // Not short-circuited, so that a loop of them runs without branches.
  const bool sure_q = SureFloat(yd, sine, p.q);
  const bool sure_i = SureFloat(yd, cosine, p.i);
  const bool sine_clear = std::abs(sine) > 100 * kRoughError;
  const bool cosine_clear = std::abs(cosine) > 100 * kRoughError;
  return sine_clear & cosine_clear & sure_q & sure_i;
}

inline Products LibraryProducts(float y, double phase) {
  const double yd = y;
  return {static_cast<float>(yd * std::sin(phase)), static_cast<float>(yd * std::cos(phase))};
}

inline Products QuadratureProducts(float y, double phase) {
  Products p;
  if (RoughProducts(y, phase, p)) return p;
  return LibraryProducts(y, phase);
}

}  // namespace morvane
