#pragma once
#include <array>
#include <complex>

namespace morvane::dsp {

// Two paths told from the band's envelope: over two paths a (earlier) and
// b (d samples later) the power of the band-filtered line is
//   |z[n]|^2 = |a|^2 + |b|^2 + 2 Re(a conj(b) s[n] conj(s[n - d])),
// and s[n] conj(s[n - d]) is the tone's phase advance over the d samples
// before n, which the decisions give from those d samples alone: one
// wrong decision spoils d samples, not the rest of the line, and the
// carrier's phase cancels. So for each d the power is fitted (least
// squares, over the lines with kKeep a line of forgetting) as
//   c0 (|s[n]|^2 + |s[n - d]|^2) / 2 + Re(c1 u_d[n]),  u_d[n] = s[n] conj(s[n - d])
// (s as the band filter shapes it, its power not quite steady),
// and the d that explains most of the power's swing is the echo's delay;
// c0 = |a|^2 + |b|^2 and c1 = 2 a conj(b) give the two paths' sizes and
// their relative phase. The timing follows one path or the other, give or
// take a sample: the earlier path is looked for at lags -1..1 of the
// timing, and the later one there, the earlier d before it.
class EnvelopePaths {
 public:
  static constexpr int kLeastDelay = 3;  // closer paths are one pulse to the band
  static constexpr int kMostDelay = 26;  // 2.4 ms
  static constexpr int kDelays = kMostDelay - kLeastDelay + 1;
  static constexpr int kNear = 1;  // the timing's path, this far either side
  static constexpr int kPlaces = 2 * (2 * kNear + 1);  // of the earlier path, per delay
  static constexpr double kKeep = 0.9;

  struct Paths {
    bool found = false;
    int delay = 0;
    int earlier_at = 0;           // the earlier path's lag (the later's is delay more)
    bool timing_on_earlier = true;
    double explained = 0.0;       // of the power's swing, by the best delay
    double power = 0.0;           // c0 = |a|^2 + |b|^2
    std::complex<double> cross;   // c1 = 2 a conj(b)
    double stronger = 0.0, weaker = 0.0;  // the paths' sizes, squared
  };

  void Reset();
  // One line: z and s hold count + 2 (kMostDelay + kNear) samples, the
  // line from z[kMostDelay + kNear] on.
  void Process(const std::complex<float>* z, const std::complex<float>* s, int count);
  const Paths& paths() const { return paths_; }

 private:
  // Per delay: the normal equations of (1, Re u, Im u) and the power.
  struct Sums {
    std::array<double, 6> gram{};  // 00 01 02 11 12 22
    std::array<double, 3> cross{};
    double power2 = 0.0;
  };
  std::array<Sums, kDelays * kPlaces> sums_{};
  Paths paths_;
};

}  // namespace morvane::dsp
