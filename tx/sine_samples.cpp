#include "tx/sine_samples.h"

#include <cmath>

namespace morvane {

namespace {

// Two lanes: plain SSE2 on x86-64, NEON on ARM.
using Doubles = double __attribute__((vector_size(16)));
using Words = int64_t __attribute__((vector_size(16)));

constexpr double kShifter = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
constexpr double kCentre = 128.0;
// How far from an integer the rough value must lie to be trusted:
// 127 * kRoughSineError plus the rounding of a few operations is below 3e-7.
constexpr double kMargin = 1e-5;
constexpr double kLargestRoughAmplitude = 127.0;

// Taylor polynomials on the quarter turn |r| <= pi/4; the first terms left
// out are 1.8e-9 for the sine and 1.1e-10 for the cosine.
[[gnu::always_inline]] inline Doubles RoughSines(Doubles x) {
  constexpr double kTwoOverPi = 0.63661977236758134;
  constexpr double kHalfPi = 1.5707963267948966;
  const Doubles shifted = x * kTwoOverPi + kShifter;
  const Words quadrant = reinterpret_cast<Words>(shifted);  // low bits: the nearest integer
  const Doubles r = x - (shifted - kShifter) * kHalfPi;
  const Doubles r2 = r * r;
  const Doubles r4 = r2 * r2;
  const Doubles s = r + (r * r2) * ((-1.0 / 6 + r2 * (1.0 / 120)) + r4 * (-1.0 / 5040 + r2 * (1.0 / 362880)));
  const Doubles c =
      1.0 + r2 * ((-1.0 / 2 + r2 * (1.0 / 24)) +
                  r4 * ((-1.0 / 720 + r2 * (1.0 / 40320)) + r4 * (-1.0 / 3628800)));
  // Odd quadrants take the cosine, the upper two the minus sign; by masks,
  // since the quadrant changes every few samples.
  const Words odd = 0 - (quadrant & 1);
  const Words sign = (quadrant & 2) << 62;
  return reinterpret_cast<Doubles>(((reinterpret_cast<Words>(c) & odd) | (reinterpret_cast<Words>(s) & ~odd)) ^
                                   sign);
}

// Two samples; each lane whose rough value lies too near an integer, or
// whose phase is out of the rough sine's range, is redone with std::sin.
[[gnu::always_inline]] inline void WritePair(double amplitude, double first, double second, uint8_t* out, int count) {
  const Doubles x = {first, second};
  const Doubles t = kCentre + amplitude * RoughSines(x);
  // The integer part of t, exact for t in [1, 255]: t - 0.5 is exact and
  // the shifter rounds it to the nearest integer.
  const Doubles whole = (t - 0.5) + kShifter;
  const Doubles off_centre = t - (whole - kShifter) - 0.5;  // the fraction less one half
  const Doubles distance = reinterpret_cast<Doubles>(reinterpret_cast<Words>(off_centre) & INT64_MAX);
  const Words trusted = (distance < 0.5 - kMargin) & (x >= 0.0) & (x <= 7.0);
  const Words bytes = reinterpret_cast<Words>(whole);
  out[0] = trusted[0] ? static_cast<uint8_t>(bytes[0]) : ExactSample(amplitude, first);
  if (count > 1) out[1] = trusted[1] ? static_cast<uint8_t>(bytes[1]) : ExactSample(amplitude, second);
}

}  // namespace

uint8_t ExactSample(double amplitude, double phase) {
  return static_cast<uint8_t>(static_cast<int>(kCentre + amplitude * std::sin(phase)));
}

double RoughSine(double x) { return RoughSines(Doubles{x, x})[0]; }

void WriteSamples(double amplitude, const double* phases, int count, uint8_t* out) {
  if (!(std::fabs(amplitude) <= kLargestRoughAmplitude)) {
    for (int i = 0; i < count; ++i) out[i] = ExactSample(amplitude, phases[i]);
    return;
  }
  int i = 0;
  for (; i + 1 < count; i += 2) WritePair(amplitude, phases[i], phases[i + 1], out + i, 2);
  if (i < count) WritePair(amplitude, phases[i], phases[i], out + i, 1);
}

}  // namespace morvane
