#pragma once
#include <array>
#include <complex>

namespace morvane::dsp {

// The equaliser in front of the discriminator: the band-filtered signal
// through the Wiener inverse of the channel,
//   W(f) = conj(H(f)) S(f) / (|H(f)|^2 S(f) + floor mean(|H|^2 S)),
// S the tone's own spectrum (where it has none, the channel's fit says
// nothing and the equaliser passes nothing), by blocks in the frequency
// domain. Where the two paths cancel (notches
// 1/delay apart) the channel cannot be inverted: there the floor holds
// the gain down, and what comes out is the signal through W H, a
// zero-phase filter, which leaves a tone's step as it was.
class Equaliser {
 public:
  static constexpr int kSize = 512;  // samples of a block
  static constexpr double kFloor = 0.01;

  Equaliser();
  void Reset();
  // The channel's taps, taps[k + reach] for lags k of -reach..reach, and
  // the tone's correlation over the same lags.
  void SetChannel(const std::complex<float>* taps, const std::complex<float>* correlation, int reach,
                  double floor = kFloor);
  // Two paths: the one the timing is on, and another `lag` samples
  // later (earlier where negative), q times as strong:
  //   H(f) = 1 + q e^{-j w lag}.
  void SetPaths(std::complex<double> q, double lag, double floor = kFloor);
  // n (at most kSize) samples of z equalised into out; out[k] is z[k]'s
  // sample with the channel taken off. The block is taken as zero beyond
  // the n samples.
  void Process(const std::complex<float>* z, int n, std::complex<float>* out);

  // The discrete Fourier transform of kSize samples in place (inverse:
  // with the conjugate twiddles, unscaled).
  void Transform(std::complex<float>* x, bool inverse) const;

 private:
  std::array<std::complex<float>, kSize / 2> twiddles_;
  std::array<int, kSize> reversed_;
  std::array<std::complex<float>, kSize> response_{};  // W, over kSize
  std::array<std::complex<float>, kSize> work_{};
};

}  // namespace morvane::dsp
