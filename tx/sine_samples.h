#pragma once
#include <cstdint>

namespace morvane {

// The samples of a run of phases: byte i is the integer part of
// 128 + amplitude * sin(phases[i]), always the byte that std::sin gives.
void WriteSamples(double amplitude, const double* phases, int count, uint8_t* out);

// The one sample, straight from std::sin.
uint8_t ExactSample(double amplitude, double phase);

// The cheap sine WriteSamples tries first; within kRoughSineError of the
// true sine for phases in [0, 7].
double RoughSine(double x);
inline constexpr double kRoughSineError = 2e-9;

}  // namespace morvane
