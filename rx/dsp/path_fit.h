#pragma once
#include <complex>

namespace morvane::dsp {

// The line read through two paths, not through their inverse. Over two
// paths the band holds
//   z[n] = a u[n] + b u[n - lag],
// u the tone on the path the line is read on (as the band filter shapes
// it), b = q a the other path `lag` samples later (earlier where
// negative). Each sample of u is in two of z's: its own, and the other
// path's `lag` later; both are taken, the rest of each made from the u
// read so far, weighed by the gains (least squares, one sample at a time,
// sweeping the line forward and back). The tone has a steady amplitude:
// each u read is held to it before it is used again. An inverse leaves
// near-equal paths' notches empty (a steady tone there is all but gone
// from z); held to its amplitude, the tone read either side carries
// through them, and the reading does not depend on which path is the
// stronger or which comes first.
//
// It starts from a first reading of u (the equaliser's), which also
// gives the reading path's gain a by least squares. What is read is kept
// only where the steady tone through the two paths explains z better than
// the first reading did, and leaves under kMostLeft of its power: a delay
// or a gain off shows there.
class PathFit {
 public:
  static constexpr int kSweeps = 4;
  // The reading starts this many delays either side of the line.
  static constexpr int kLeadDelays = 2;
  static constexpr double kMostLeft = 0.08;
  static constexpr int kMostWindow = 1024;

  struct Fit {
    std::complex<double> reading, other;  // a and b
    // What the two paths leave of z over the line, against its power:
    // through the first reading, and through the line as read.
    double left_first = 0.0, left_read = 0.0;
  };

  void Reset() { fit_ = {}; }
  // z and first (the first reading of u) hold n samples, the line from
  // `from` on for `count`. Where the line is read, out (which may be
  // first) gets u (at the reading path's gain) from the line's first
  // sample less one to its last, and true is returned; elsewhere out is
  // left as it is. |lag| at least 1.
  bool Process(const std::complex<float>* z, const std::complex<float>* first, int n, int from, int count,
               std::complex<double> q, double lag, std::complex<float>* out);
  const Fit& fit() const { return fit_; }

 private:
  Fit fit_;
};

}  // namespace morvane::dsp
