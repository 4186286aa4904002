#pragma once
#include <complex>

namespace morvane::dsp {

// The unit phasors e^{j phase[k]} of n phases (radians) as floats: the
// line made again from its decisions, a sample at a time. The cosine and
// sine are taken in double precision, within an ulp or so of the library's
// (which rounds to the same float all but once in hundreds of millions),
// but as plain arithmetic over the array, so they run as vectors; and
// they are the same on every machine. Phases beyond kMostPhase go to the
// library.
inline constexpr double kMostPhase = 1e5;
void UnitPhasors(const double* phase, int n, std::complex<float>* out);

}  // namespace morvane::dsp
