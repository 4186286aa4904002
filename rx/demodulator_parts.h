#pragma once
#include <cstdint>

#include "common/peak_tracker.h"

namespace morvane {

inline constexpr double kOscillatorStep = 1.13977304;
inline constexpr double kPhaseWrap = 6.283185307;  // as stored, a little below 2 pi
inline constexpr float kPeakDrift = 0.01f;

// Folded taps by distance j from the centre cell 11: the stored float
// coefficient, with the sign with which its product enters the sum.
inline constexpr float kHighPass[12] = {
    0.818393111f,   -0.168401599f,  -0.1337125f,    -0.0880026519f,
    -0.0439051688f, -0.0110405097f, 0.00689868396f, 0.0119925998f,
    0.00955084898f, 0.00494308723f, 0.00147775002f, 0.0000151617496f,
};
inline constexpr float kLowPass[12] = {
    0.363059789f,   0.283835888f,   0.111826003f,    -0.0243936796f,
    -0.0572120696f, -0.0211654995f, 0.0132806199f,   0.0158854108f,
    0.00291692908f, -0.00400547823f, -0.00246771099f, -0.0000303486104f,
};

// The folded sum over 23 cells in double: p[j] = tap j * (cell 11 - j +
// cell 11 + j), p[0] = tap 0 * cell 11, added in one fixed order that every
// path keeps. The pair with the newest cell comes last, so that a new
// sample reaches the output through as few additions as possible.
template <typename Cell>
inline double FoldedSum(const Cell* cells, const float (&taps)[12]) {
  double p[12];
  p[0] = static_cast<double>(taps[0]) * static_cast<double>(cells[11]);
  for (int j = 1; j <= 11; ++j) {
    p[j] = static_cast<double>(taps[j]) *
           (static_cast<double>(cells[11 - j]) + static_cast<double>(cells[11 + j]));
  }
  const double odd = ((p[1] + p[3]) + (p[5] + p[7])) + p[9];
  const double even = ((p[2] + p[4]) + (p[6] + p[8])) + p[10];
  return ((odd + even) + p[0]) + p[11];
}

// The oscillator phase after one step: not below the wrap, subtract it
// once.
inline double WrappedPhase(double phase) { return phase < kPhaseWrap ? phase : phase - kPhaseWrap; }

// The peak fields before their drift: x when x >= maximum, x when
// x <= minimum.
inline float RaisedMaximum(float maximum, float x) { return x >= maximum ? x : maximum; }
inline float LoweredMinimum(float minimum, float x) { return x <= minimum ? x : minimum; }

// One sample s (x = s as a float) into the peaks. Maximum first; both
// comparisons include equality, both fields are stored as floats after
// every step.
inline void TrackPeaks(PeakTracker& peaks, int32_t s, float x) {
  if (static_cast<double>(s) >= static_cast<double>(peaks.maximum)) peaks.maximum = x;
  peaks.maximum = static_cast<float>(static_cast<double>(peaks.maximum) - kPeakDrift);
  if (x <= peaks.minimum) peaks.minimum = x;
  peaks.minimum = static_cast<float>(static_cast<double>(peaks.minimum) + kPeakDrift);
}

}  // namespace morvane
