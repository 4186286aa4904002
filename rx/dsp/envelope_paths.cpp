#include "rx/dsp/envelope_paths.h"

#include <cmath>

namespace morvane::dsp {

void EnvelopePaths::Reset() {
  sums_ = {};
  paths_ = {};
}

void EnvelopePaths::Process(const std::complex<float>* z, const std::complex<float>* s, int count) {
  constexpr int M = kMostDelay + kNear;
  constexpr int kMost = 512;
  const int window = count + 2 * M;
  if (count <= 0 || window > kMost) return;
  std::array<float, kMost> sr, si, sp, y;
  for (int k = 0; k < window; ++k) {
    sr[k] = s[k].real();
    si[k] = s[k].imag();
    sp[k] = std::norm(s[k]);
  }
  double p2 = 0.0;
  for (int n = 0; n < count; ++n) {
    y[n] = std::norm(z[M + n]);
    p2 += static_cast<double>(y[n]) * y[n];
  }
  Paths best;
  for (int d = kLeastDelay; d <= kMostDelay; ++d) {
    for (int place = 0; place < kPlaces; ++place) {
      // The earlier path at lag e, the later at e + d.
      const int near = place % (2 * kNear + 1) - kNear;
      const bool on_earlier = place < 2 * kNear + 1;
      const int e = on_earlier ? near : near - d;
      // s[n - e] and s[n - e - d] for the line's n.
      const float* ar = sr.data() + M - e;
      const float* ai = si.data() + M - e;
      const float* ap = sp.data() + M - e;
      const float* br = sr.data() + M - e - d;
      const float* bi = si.data() + M - e - d;
      const float* bp = sp.data() + M - e - d;
      float g0 = 0, g1 = 0, g2 = 0, g3 = 0, g4 = 0, g5 = 0, c0 = 0, c1 = 0, c2 = 0;
      for (int n = 0; n < count; ++n) {
        const float ur = ar[n] * br[n] + ai[n] * bi[n];
        const float ui = ai[n] * br[n] - ar[n] * bi[n];
        // The band filter's own swing of the power: both paths' power as
        // the tone made again has it.
        const float own = 0.5f * (ap[n] + bp[n]);
        g0 += own * own;
        g1 += own * ur;
        g2 += own * ui;
        g3 += ur * ur;
        g4 += ur * ui;
        g5 += ui * ui;
        c0 += own * y[n];
        c1 += ur * y[n];
        c2 += ui * y[n];
      }
      Sums& k = sums_[static_cast<size_t>((d - kLeastDelay) * kPlaces + place)];
      const std::array<float, 6> g{g0, g1, g2, g3, g4, g5};
      const std::array<float, 3> c{c0, c1, c2};
      for (int i = 0; i < 6; ++i) k.gram[i] = kKeep * k.gram[i] + g[i];
      for (int i = 0; i < 3; ++i) k.cross[i] = kKeep * k.cross[i] + c[i];
      k.power2 = kKeep * k.power2 + p2;
      // The 3x3 solved by Cramer's rule.
      const auto& m = k.gram;
      const double a00 = m[0], a01 = m[1], a02 = m[2], a11 = m[3], a12 = m[4], a22 = m[5];
      const double det =
          a00 * (a11 * a22 - a12 * a12) - a01 * (a01 * a22 - a12 * a02) + a02 * (a01 * a12 - a11 * a02);
      if (!(std::abs(det) > 1e-9 * a00 * a00 * a00)) continue;
      const double b0 = k.cross[0], b1 = k.cross[1], b2 = k.cross[2];
      const double x0 =
          (b0 * (a11 * a22 - a12 * a12) - a01 * (b1 * a22 - a12 * b2) + a02 * (b1 * a12 - a11 * b2)) / det;
      const double x1 =
          (a00 * (b1 * a22 - a12 * b2) - b0 * (a01 * a22 - a12 * a02) + a02 * (a01 * b2 - b1 * a02)) / det;
      const double x2 =
          (a00 * (a11 * b2 - b1 * a12) - a01 * (a01 * b2 - b1 * a02) + b0 * (a01 * a12 - a11 * a02)) / det;
      // Against what the paths' power alone explains.
      const double alone = b0 * b0 / a00;
      const double swing = k.power2 - alone;
      if (!(swing > 0.0)) continue;
      const double explained = (x0 * b0 + x1 * b1 + x2 * b2 - alone) / swing;
      if (explained > best.explained) {
        best.found = true;
        best.delay = d;
        best.earlier_at = e;
        best.timing_on_earlier = on_earlier;
        best.explained = explained;
        best.power = x0;
        best.cross = {x1, -x2};
      }
    }
  }
  if (best.found) {
    const double product = std::norm(best.cross) / 4.0;  // |a|^2 |b|^2
    const double root = std::sqrt(std::max(0.0, best.power * best.power - 4.0 * product));
    best.stronger = 0.5 * (best.power + root);
    best.weaker = 0.5 * (best.power - root);
  }
  paths_ = best;
}

}  // namespace morvane::dsp
