#pragma once
#include <array>
#include <complex>

namespace morvane::dsp {

// The channel's impulse response, as the band-filtered signal sees it:
// taps h[k] over lags -kReach..kReach of the receiver's timing with
//   z[n] = sum_k h[k] s[n - k],
// z the received line and s the same line modulated again from what was
// decided of it. Fitted by least squares, each line's normal equations
// added to those of the lines before, the older ones weighing kKeep less
// a line (the fading's coherence is many lines; one line's fit alone
// leans with its wrong decisions). Each line is modulated again from its
// own start, so its fit comes turned by the line's carrier phase: its
// cross terms are turned back onto the taps held before they are added.
// The fit has many more taps than the band has room for (the signal is
// far narrower than the sample rate), so it is held to the smallest
// taps that explain z by a little ridge.
class ChannelEstimator {
 public:
  static constexpr int kReach = 26;  // 2.4 ms either side of the timing
  static constexpr int kTaps = 2 * kReach + 1;
  static constexpr double kKeep = 0.85;
  static constexpr int kSolveEvery = 2;  // lines between solutions of the fit
  static constexpr int kLeastLines = 3;  // lines fitted before the taps are used

  void Reset();
  // One line of `count` samples: z and s hold count + 2 kReach samples,
  // the line from z[kReach] on. Returns true when the taps were solved
  // afresh.
  bool Process(const std::complex<float>* z, const std::complex<float>* s, int count);
  bool ready() const { return lines_ >= kLeastLines; }
  // taps()[k + kReach] is h[k].
  const std::array<std::complex<float>, kTaps>& taps() const { return taps_; }
  // The tone's own correlation over the lines, correlation()[l + kReach]
  // for lags l of -kReach..kReach: where in the band the fit has learnt
  // anything.
  std::array<std::complex<float>, kTaps> correlation() const;

 private:
  void Solve();
  std::array<std::complex<double>, kTaps * kTaps> gram_{};
  std::array<std::complex<double>, kTaps> cross_{};
  std::array<std::complex<float>, kTaps> taps_{};
  int lines_ = 0;
  int since_solve_ = 0;
};

}  // namespace morvane::dsp
