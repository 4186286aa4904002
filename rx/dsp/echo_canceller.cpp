#include "rx/dsp/echo_canceller.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "rx/dsp/vector_clones.h"

namespace morvane::dsp {
namespace {

using Complex = std::complex<double>;

// Lags whose columns are this alike (the signal is far narrower than the
// sample rate, so neighbouring lags look the same) are not told apart.
constexpr double kLeastConditioning = 0.2;
// The fit is used when it explains this much of z (what it leaves is then
// well under the echo it takes out: a fit explaining less made pictures
// worse), and the echo is at least this strong against the main path.
constexpr double kLeastExplained = 0.95;
constexpr double kLeastEchoRatio = 0.12;

// sum conj(s[n - d]) z[n] over the line for kGroup lags d at once, lane
// c's s at [n + c] (the lags falling a lane): each made as one lag at a
// time would, four sums of each, sample n in sum n % 4 (those past the
// last whole four in the first), added in pairs.
constexpr int kGroup = 8;
MORVANE_VECTOR_CLONES void LineProducts(const float* ar, const float* ai, const float* br, const float* bi,
                                        int count, std::array<std::complex<float>, kGroup>& q) {
  constexpr int kLanes = 4;
  const int full = count / kLanes * kLanes;
  std::array<std::array<float, kGroup>, kLanes> re{}, im{};
  for (int lane = 0; lane < kLanes; ++lane) {
    auto add = [&](int n) {
      for (int c = 0; c < kGroup; ++c) {
        re[lane][c] += ar[n + c] * br[n] + ai[n + c] * bi[n];
        im[lane][c] += ar[n + c] * bi[n] - ai[n + c] * br[n];
      }
    };
    for (int n = lane; n < full; n += kLanes) add(n);
    if (lane == 0)
      for (int n = full; n < count; ++n) add(n);
  }
  for (int c = 0; c < kGroup; ++c)
    q[c] = {(re[0][c] + re[1][c]) + (re[2][c] + re[3][c]), (im[0][c] + im[1][c]) + (im[2][c] + im[3][c])};
}

}  // namespace

MORVANE_VECTOR_CLONES EchoCanceller::Fit EchoCanceller::FitPaths(const std::complex<float>* z, const std::complex<float>* s,
                                           int count, double* scores, const Fit* pair) {
  constexpr int kLags = 2 * kMargin + 1;
  constexpr int kMost = 512;
  Fit fit;
  const int window = count + 2 * kMargin;
  if (count <= 0 || window > kMost) return fit;
  // Real and imaginary halves kept apart, so the sums over the line run as plain loops.
  std::array<float, kMost> zr, zi, sr, si;
  for (int k = 0; k < window; ++k) {
    zr[k] = z[k].real();
    zi[k] = z[k].imag();
    sr[k] = s[k].real();
    si[k] = s[k].imag();
  }
  double power = 0.0, unit = 0.0;
  for (int n = kMargin; n < kMargin + count; ++n) {
    power += zr[n] * zr[n] + zi[n] * zi[n];
    unit += sr[n] * sr[n] + si[n] * si[n];
  }
  if (!(power > 0.0) || !(unit > 0.0)) return fit;
  // Only the pair given, when one is.
  const int pair_early = pair ? std::min(pair->main_delay, pair->echo_delay) : 0;
  const int pair_lag = pair ? std::abs(pair->echo_delay - pair->main_delay) : 0;
  // q[d] = sum conj(s[n - d]) z[n], over the line (for a pair given, its
  // two lags alone).
  std::array<Complex, kLags> q{};
  if (!pair) {
    // kGroup lags at a time, from the latest down; the last group ends on
    // the earliest (the lags it shares with the group before come out the
    // same again).
    std::array<std::complex<float>, kGroup> group;
    for (int top = kMargin;; top -= kGroup) {
      top = std::max(top, -kMargin + kGroup - 1);
      LineProducts(sr.data() + kMargin - top, si.data() + kMargin - top, zr.data() + kMargin, zi.data() + kMargin,
                   count, group);
      for (int c = 0; c < kGroup; ++c) q[top - c + kMargin] = Complex(group[c]);
      if (top == -kMargin + kGroup - 1) break;
    }
  }
  for (int d = -kMargin; d <= kMargin; ++d) {
    if (!pair || (d != pair_early && d != pair_early + pair_lag)) continue;
    // Four sums side by side: one alone waits on each addition.
    std::array<float, 4> re{}, im{};
    const float* ar = sr.data() + kMargin - d;
    const float* ai = si.data() + kMargin - d;
    const float* br = zr.data() + kMargin;
    const float* bi = zi.data() + kMargin;
    int n = 0;
    for (; n + 4 <= count; n += 4) {
      for (int k = 0; k < 4; ++k) {
        re[k] += ar[n + k] * br[n + k] + ai[n + k] * bi[n + k];
        im[k] += ar[n + k] * bi[n + k] - ai[n + k] * br[n + k];
      }
    }
    for (; n < count; ++n) {
      re[0] += ar[n] * br[n] + ai[n] * bi[n];
      im[0] += ar[n] * bi[n] - ai[n] * br[n];
    }
    q[d + kMargin] = {(re[0] + re[1]) + (re[2] + re[3]), (im[0] + im[1]) + (im[2] + im[3])};
  }
  // The pair's Gram term sum conj(s[n - e]) s[n - l], l = e + lag, is a
  // difference of running sums over j = n - e of conj(s[j]) s[j - lag].
  constexpr int kFirstJ = -kMainReach;
  const int last_j = count + kReach;  // exclusive
  std::array<Complex, kMost> running{};
  double best = -1.0;
  for (int lag = pair ? pair_lag : 2; lag <= (pair ? pair_lag : kReach); ++lag) {
    std::complex<double> sum = 0.0;
    for (int j = kFirstJ; j < last_j; ++j) {
      running[static_cast<size_t>(j - kFirstJ)] = sum;
      const int a_at = kMargin + j, b_at = kMargin + j - lag;
      sum += Complex(sr[a_at] * sr[b_at] + si[a_at] * si[b_at], sr[a_at] * si[b_at] - si[a_at] * sr[b_at]);
    }
    running[static_cast<size_t>(last_j - kFirstJ)] = sum;
    // Each pair's share explained, over e side by side (so as vectors);
    // then the best of them taken in order.
    constexpr int kEarly = kReach + kMainReach + 1;
    const int e_first = pair ? pair_early : -kReach, e_last = pair ? pair_early : kMainReach;
    std::array<double, kEarly> explained_at{}, score_at{};
    for (int e = e_first; e <= e_last; ++e) {
      const int l = e + lag;
      const bool skip = (l > kReach) | ((std::abs(e) > kMainReach) & (std::abs(l) > kMainReach));
      const Complex g = running[static_cast<size_t>(count - e - kFirstJ)] - running[static_cast<size_t>(-e - kFirstJ)];
      const double det = unit * unit - std::norm(g);
      // Too alike, nothing is learnt of the pair on this line: its score
      // stays, as what it is made of ages.
      const bool alike = det < kLeastConditioning * unit * unit;
      const Complex q1 = q[e + kMargin], q2 = q[l + kMargin];
      // The share explained, Re(conj(a) q1 + conj(b) q2) / power, without
      // solving for the gains: only the best pair's are needed.
      // (written out: the library's complex product checks for infinities
      // on every call, and this runs for every pair on every line).
      const double wr = q1.real() * q2.real() + q1.imag() * q2.imag();
      const double wi = q1.real() * q2.imag() - q1.imag() * q2.real();
      const double cross = g.real() * wr - g.imag() * wi;
      const double explained = (unit * (std::norm(q1) + std::norm(q2)) - 2.0 * cross) / (det * power);
      double score = explained;
      if (scores) {
        // The mean share explained over the lines the pair was fitted on,
        // the older ones weighing less.
        double* kept = scores + 2 * (lag * kEarly + e + kReach);
        const double was = kept[0], weight = kept[1];
        const double mean = alike ? was * kKeep : kKeep * was + (1.0 - kKeep) * explained;
        const double weights = alike ? weight * kKeep : kKeep * weight + (1.0 - kKeep);
        kept[0] = skip ? was : mean;
        kept[1] = skip ? weight : weights;
        score = mean / weights;
      }
      explained_at[static_cast<size_t>(e - e_first)] = explained;
      score_at[static_cast<size_t>(e - e_first)] = (skip | alike) ? std::numeric_limits<double>::quiet_NaN() : score;
    }
    for (int e = e_first; e <= e_last; ++e) {
      const double score = score_at[static_cast<size_t>(e - e_first)];
      if (!(score > best)) continue;
      best = score;
      const int l = e + lag;
      const Complex g = running[static_cast<size_t>(count - e - kFirstJ)] - running[static_cast<size_t>(-e - kFirstJ)];
      const double det = unit * unit - std::norm(g);
      const Complex q1 = q[e + kMargin], q2 = q[l + kMargin];
      const Complex a = (unit * q1 - g * q2) / det;
      const Complex b = (unit * q2 - std::conj(g) * q1) / det;
      fit.found = true;
      const bool late = std::abs(b) > std::abs(a);
      fit.main_delay = late ? l : e;
      fit.echo_delay = late ? e : l;
      fit.main_gain = late ? b : a;
      fit.echo_gain = late ? a : b;
      fit.explained = explained_at[static_cast<size_t>(e - e_first)];
    }
  }
  return fit;
}

bool EchoCanceller::Process(const std::complex<float>* z, const std::complex<float>* s, int count,
                            int available, std::complex<float>* cleaned, bool same_delays) {
  if (!same_delays && ++since_search_ >= kSearchEvery) since_search_ = 0;
  last_ = (same_delays || since_search_ > 0) && last_.found ? FitPaths(z, s, count, nullptr, &last_)
                                                            : FitPaths(z, s, count, scores_.data());
  if (!last_.found || last_.explained < kLeastExplained ||
      std::abs(last_.echo_gain) < kLeastEchoRatio * std::abs(last_.main_gain))
    return false;
  const std::complex<float> echo(last_.echo_gain);
  // The stronger path's samples moved onto the receiver's timing (kept
  // where the earlier path has them, the pictures came out worse: the
  // timing already follows the stronger path).
  const int shift = last_.main_delay;
  const std::complex<float> main(last_.main_gain);
  // Each path's samples with the other's ghost taken out, added weighed by
  // their gains: the line from both paths' power, not the stronger's alone.
  const float norm = 1.0f / std::sqrt(std::norm(main) + std::norm(echo));
  const std::complex<float> take_main = std::conj(main) * norm, take_echo = std::conj(echo) * norm;
  const int window = count + 2 * kMargin;
  const bool both = std::abs(echo) > kAddEchoRatio * std::abs(main);
  auto sent = [&](int at) { return s[std::clamp(at, 0, window - 1)]; };
  for (int k = 0; k <= count; ++k) {
    const int n = kMargin + k - 1;
    const int at = n + shift, echo_at = n + last_.echo_delay;
    if (both && at >= 0 && at < available && echo_at >= 0 && echo_at < available)
      cleaned[k] = take_main * (z[at] - echo * sent(at - last_.echo_delay)) +
                   take_echo * (z[echo_at] - main * sent(echo_at - last_.main_delay));
    else
      cleaned[k] = at >= 0 && at < available ? z[at] - echo * s[at - last_.echo_delay]
                                             : z[std::clamp(n, 0, available - 1)];
  }
  return true;
}

}  // namespace morvane::dsp
