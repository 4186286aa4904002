#pragma once
#include <complex>
#include <cstdint>

namespace morvane::dsp {

// Slots deep in a fade read through a narrower band. The picture's tones
// lie within 1740 +/- 541 Hz; the band filter passes +/- 950 Hz so that
// the quick steps between slots keep their edges. Where a slot's noise is
// high, the discriminator is near its threshold (clicks, a noise that
// grows faster than the band's over the amplitude): the narrow band lets
// in a third less noise, so a faded slot is read far better for a little
// blur. A strong slot keeps the wide band's reading.
//
// The narrow band's low-pass edge, Hz from the band's middle; its taps as
// many as the band filter's, so the two share their delay. White, at
// +541.5 Hz, comes through 3 dB down and so reads a little worse than
// through the wide band; the middle tones read far better (61 taps for
// a sharper edge read the bench's pictures no better).
inline constexpr double kNarrowEdgeHz = 650.0;
// Above this noise (gray squared) as the wide band reads it, a slot is
// read through the narrow band...
inline constexpr float kNarrowFromNoise = 1000.0f;
// ...and its noise taken as this share of the wide band's.
inline constexpr float kNarrowNoiseShare = 0.6f;
// A slot where the two paths cancelled (under kFadedShare of its line's
// middle strength, so filled from its neighbours) is left filled while
// the line's middle slot reads with less noise than this: there the
// notch spoilt it, not the noise, and the narrow band has the notch too.
inline constexpr float kFilledUnderNoise = 300.0f;

// The angle (radians a sample) of the products summed over [a, b) of
// continuous sample time, as the slot estimator sums the ring's: a sample
// weighed by how much of it lies inside. `products` holds a product per
// ring sample at n & mask.
double StepOverProducts(const std::complex<float>* products, int64_t mask, double a, double b);

}  // namespace morvane::dsp
