#pragma once
#include <array>
#include <complex>
#include <vector>

namespace morvane::dsp {

// The echo canceller: a line's band-filtered signal z, and the same line
// modulated again from what was decided of it (s, unit amplitude, at the
// receiver's timing), fitted as two paths,
//   z[n] = a s[n - d1] + b s[n - d2],
// by least squares over the line; then the weaker path, made from the
// decisions, taken out of z, and the stronger path's samples moved onto
// the receiver's timing. Read again, the line no longer shows the echo's
// ghost. The gains are fitted over one line (12 ms), far shorter than the
// time HF fading takes to change them; the delays change far more slowly
// still, and one line's fit, leaning with the first reading's ghost,
// scatters them (an 11-sample echo fitted anywhere from 6 to 19): so each
// pair of delays keeps its share explained over the last lines (kKeep a
// line), and the pair best over them is the one taken.
//
// Windows are laid out with kMargin samples before the line's first and
// after its last: z and s hold count + 2 kMargin samples each.
class EchoCanceller {
 public:
  static constexpr int kReach = 26;    // a path this many samples either side of the timing (2.4 ms)
  static constexpr int kMainReach = 8;  // the stronger path this close to it
  static constexpr int kMargin = kReach + kMainReach;

  struct Fit {
    bool found = false;
    int main_delay = 0, echo_delay = 0;  // d of the stronger path and of the weaker
    std::complex<double> main_gain, echo_gain;
    double explained = 0.0;  // the share of z's power the two paths explain
  };

  static constexpr double kKeep = 0.99;  // of a pair's score, each line
  // The delays are searched on every kSearchEvery-th line; the lines
  // between are fitted at the delays found (the search is most of the
  // receiver's work, and the delays move slowly).
  static constexpr int kSearchEvery = 3;
  // An echo at least this strong against the main path is not only taken
  // out of the main path's samples: its own samples, the main path's ghost
  // taken out of them, are added in, weighed by the gains (a line read from
  // both paths' power, not from the stronger's alone).
  static constexpr double kAddEchoRatio = 0.5;
  static constexpr int kPairs = (kReach + 1) * (kReach + kMainReach + 1);

  void Reset() {
    last_ = {};
    scores_.fill(0.0);
    since_search_ = -1;
  }
  // Fits the paths over `count` samples; where they explain z well and the
  // echo is worth taking out, writes the line cleaned (count + 1 samples
  // from the line's first less one, at the receiver's timing, the
  // discriminator's products need the sample before) and returns true.
  // `available` is how many of the window's samples z really holds (the
  // rest not yet received).
  // With same_delays, the paths are fitted at the delays of the last fit
  // alone (the line read again from better decisions).
  bool Process(const std::complex<float>* z, const std::complex<float>* s, int count, int available,
               std::complex<float>* cleaned, bool same_delays = false);
  const Fit& last_fit() const { return last_; }

  // The two-path fit alone; with `scores` (2 kPairs of them), each pair's
  // share explained goes into its mean kept over the lines, and the pair
  // with the best mean is taken.
  static Fit FitPaths(const std::complex<float>* z, const std::complex<float>* s, int count,
                      double* scores = nullptr, const Fit* pair = nullptr);

 private:
  Fit last_;
  std::array<double, 2 * kPairs> scores_{};
  int since_search_ = -1;  // lines since the delays were last searched
};

}  // namespace morvane::dsp
