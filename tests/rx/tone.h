#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace morvane::testing {

// A steady tone as the transmitter sends it: the phase is advanced before
// each sample, the sample is the integer part of 128 + amplitude * sin, and
// the receiver takes it less 128.
inline std::vector<int32_t> Tone(double step, double amplitude, int count) {
  std::vector<int32_t> samples;
  samples.reserve(count);
  double phase = 0.0;
  for (int n = 0; n < count; ++n) {
    phase += step;
    if (phase >= 6.283185307) phase -= 6.283185307;
    samples.push_back(static_cast<int32_t>(128.0 + amplitude * std::sin(phase)) - 128);
  }
  return samples;
}

}  // namespace morvane::testing
