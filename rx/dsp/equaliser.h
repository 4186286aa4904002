#pragma once
#include <array>
#include <complex>

namespace morvane::dsp {

// The equaliser in front of the discriminator: the band-filtered signal
// through the Wiener inverse of two paths, the one the timing follows and
// another q times as strong `lag` samples later (earlier where negative),
//   H(w) = 1 + q e^{-j w lag},  W(w) = conj(H) / (|H|^2 + kFloor (1 + |q|^2)),
// by blocks in the frequency domain. Where the paths cancel (notches
// 1/lag apart) the channel cannot be inverted: the floor holds the gain
// down there, and what comes out is the signal through W H, a zero-phase
// filter, which leaves a tone's step as it was. A q within kMostRatio of
// 1 in size is taken as that far: its notches are too deep to fill.
class Equaliser {
 public:
  static constexpr int kSize = 512;  // samples of a block
  static constexpr double kFloor = 0.01;
  static constexpr double kMostRatio = 0.8;

  Equaliser();
  // The signal passed as it is.
  void Reset();
  // noise: the noise against the signal in the band; the floor follows
  // it (the inverse that errs least in noise), kFloor at the least.
  void SetPaths(std::complex<double> q, double lag, double noise = 0.0);
  // n (at most kSize) samples of z equalised into out. The block is taken
  // as zero beyond the n samples.
  void Process(const std::complex<float>* z, int n, std::complex<float>* out);

  // The discrete Fourier transform of kSize samples in place (inverse:
  // with the conjugate twiddles, unscaled).
  void Transform(std::complex<float>* x, bool inverse) const;

 private:
  std::array<std::complex<float>, kSize / 2> twiddles_;
  std::array<int, kSize> reversed_;
  std::array<std::complex<float>, kSize> response_{};  // W / kSize
  std::array<std::complex<float>, kSize> work_{};
};

}  // namespace morvane::dsp
