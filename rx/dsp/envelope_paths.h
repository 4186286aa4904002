#pragma once
#include <array>
#include <complex>

namespace morvane::dsp {

// Two paths told from the band's envelope. Over two paths a (earlier) and
// b (d samples later) the power of the band-filtered line is
//   |z[n]|^2 = |a|^2 + |b|^2 + 2 Re(a conj(b) s[n] conj(s[n - d])),
// and s[n] conj(s[n - d]) is the tone's phase advance over the d samples
// before n, which the decisions give from those d samples alone: a wrong
// decision spoils d samples, not the rest of the line, and the carrier's
// phase cancels. So for each d the power is fitted by least squares over
// the lines as
//   c0 (|s[n]|^2 + |s[n - d]|^2) / 2 + Re(c1 s[n] conj(s[n - d]))
// (s as the band filter shapes it, its power not quite steady) over the
// last few lines (kGainKeep a line of forgetting: the gains fade, and swap
// strength, within a frame); the d whose fits explain most of the power's
// swing over many lines (their share explained kept kKeep a line: the
// paths' delays hardly move) is the echo's delay, and there the fit gives
// the paths' sizes, c0 = |a|^2 + |b|^2, and their relative phase,
// c1 = 2 a conj(b). The timing follows one path, give or take a sample: the
// earlier path is looked for at lags -kNear..kNear of the timing, and the
// later one there, the earlier d before it. The envelope is the same
// whichever of the two is the stronger; the decisions' correlation with
// the line at each path's lag tells them apart where they are far enough
// apart not to be one pulse to the band.
class EnvelopePaths {
 public:
  // Closer paths are one pulse to the band: fitted over a few lines, a
  // delay of 3 takes up the band filter's own swing of the power.
  static constexpr int kLeastDelay = 4;
  static constexpr int kMostDelay = 26;  // 2.4 ms
  static constexpr int kDelays = kMostDelay - kLeastDelay + 1;
  static constexpr int kNear = 1;
  static constexpr int kPlaces = 2 * (2 * kNear + 1);  // of the earlier path, per delay
  static constexpr int kMargin = kMostDelay + kNear;   // samples either side of a line
  static constexpr double kKeep = 0.9;       // of the scores the delay is chosen by
  static constexpr double kGainKeep = 0.6;  // of the sums the gains are fitted from
  static constexpr int kStride = 3;  // the line's samples taken
  static constexpr int kLeastToldApart = 8;  // paths this far apart told apart by the decisions

  struct Paths {
    bool found = false;
    int delay = 0;
    int earlier_at = 0;  // the earlier path's lag (the later's is `delay` more)
    bool timing_on_earlier = true;
    double explained = 0.0;      // share of the power's swing, at the best delay
    double power = 0.0;          // c0 = |a|^2 + |b|^2
    std::complex<double> cross;  // c1 = 2 a conj(b)
    double stronger = 0.0, weaker = 0.0;  // the paths' sizes, squared
    // The other path against the timing's: `other` times its gain,
    // `other_lag` samples later (earlier where negative).
    std::complex<double> other;
    double other_lag = 0.0;
    double fine_delay = 0.0;  // the delay to a fraction of a sample
    // The noise in the band against both paths' power, from what the fit
    // leaves of the envelope. A misfit (paths fading within the kept
    // lines, a delay between the samples) reads as noise too.
    double noise = 0.0;
  };

  void Reset();
  // One line of `count` samples: z (the band) and s (the line made again
  // from the decisions) hold count + 2 kMargin samples, the line from
  // z[kMargin] on.
  void Process(const std::complex<float>* z, const std::complex<float>* s, int count);
  const Paths& paths() const { return paths_; }

 private:
  // Per delay and place: the normal equations of the fit and the power.
  struct Sums {
    std::array<double, 6> gram{};  // 00 01 02 11 12 22
    std::array<double, 3> cross{};
    double power2 = 0.0;
  };
  struct Solved {
    bool solved = false;
    double explained = 0.0, power = 0.0, noise = 0.0;
    std::complex<double> cross;
  };
  static Solved Solve(const Sums& sums);
  std::array<Sums, kDelays * kPlaces> sums_{};     // kGainKeep a line
  std::array<double, kDelays * kPlaces> scores_{};  // their share explained, kKeep a line
  // |sum conj(s[n - lag]) z[n]|^2 over the line, kept over the lines.
  std::array<double, 2 * kMargin + 1> lag_power_{};
  Paths paths_;
};

}  // namespace morvane::dsp
