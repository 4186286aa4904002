#include "rx/dsp/envelope_paths.h"

#include <algorithm>
#include <cmath>

#include "rx/dsp/vector_clones.h"

namespace morvane::dsp {

EnvelopePaths::Solved EnvelopePaths::Solve(const Sums& k) {
  Solved out;
  // The 3x3 solved by Cramer's rule.
  const auto& m = k.gram;
  const double a00 = m[0], a01 = m[1], a02 = m[2], a11 = m[3], a12 = m[4], a22 = m[5];
  const double det =
      a00 * (a11 * a22 - a12 * a12) - a01 * (a01 * a22 - a12 * a02) + a02 * (a01 * a12 - a11 * a02);
  if (!(std::abs(det) > 1e-9 * a00 * a00 * a00)) return out;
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
  if (!(swing > 0.0)) return out;
  out.solved = true;
  out.explained = (x0 * b0 + x1 * b1 + x2 * b2 - alone) / swing;
  out.power = x0;
  out.cross = {x1, -x2};
  // Noise of power v over a mean power m leaves a square swing of
  // 2 (m - v) v + v^2: v = m (1 - sqrt(1 - left / m^2)), with m
  // b0 / a00 in the tone's own power (near steady), taken against
  // both paths' power c0.
  const double left = (k.power2 - (x0 * b0 + x1 * b1 + x2 * b2)) * a00 / (b0 * b0);
  out.noise = (1.0 - std::sqrt(1.0 - std::clamp(left, 0.0, 1.0))) * b0 / (a00 * x0);
  return out;
}

void EnvelopePaths::Reset() {
  sums_ = {};
  scores_.fill(0.0);
  lag_power_.fill(0.0);
  paths_ = {};
}

namespace {

// The sums of the fit over the line's taken samples for kGroup delays at
// once, d0, d0 + kStride, ...: the samples lagged by them lie side by
// side in one phase of the window, so the delays run as the lanes of a
// vector. One path's samples are the same for all of them (`fixed`), the
// other's are lane c's at [n + c] (`moving`); a_fixed says the fixed ones
// are the earlier path's. Each delay's sums are made exactly as one at a
// time would: kLanes sums of each, sample n in lane n % kLanes (those
// past the last whole kLanes in lane 0), the lanes then added in order.
constexpr int kGroup = (EnvelopePaths::kDelays + EnvelopePaths::kStride - 1) / EnvelopePaths::kStride;
// The delays summed: whole groups, up to the longest fitted; one shorter
// than the shortest fitted may fill the first group, and is not fitted.
constexpr int kSummedLeast = EnvelopePaths::kMostDelay + 1 - kGroup * EnvelopePaths::kStride;
constexpr int kLanes = 8;
using GroupSums = std::array<std::array<double, kGroup>, 9>;

template <bool a_fixed>
MORVANE_VECTOR_CLONES void SumGroup(const float* fr, const float* fi, const float* fp, const float* mr,
                                    const float* mi, const float* mp, const float* y, int taken,
                                    GroupSums& total) {
  const int full = taken / kLanes * kLanes;
  for (auto& t : total) t.fill(0.0);
  for (int lane = 0; lane < kLanes; ++lane) {
    std::array<std::array<float, kGroup>, 9> acc{};
    auto add = [&](int n) {
      for (int c = 0; c < kGroup; ++c) {
        const float ar = a_fixed ? fr[n] : mr[n + c], ai = a_fixed ? fi[n] : mi[n + c];
        const float br = a_fixed ? mr[n + c] : fr[n], bi = a_fixed ? mi[n + c] : fi[n];
        const float ap = a_fixed ? fp[n] : mp[n + c], bp = a_fixed ? mp[n + c] : fp[n];
        const float ur = ar * br + ai * bi;
        const float ui = ai * br - ar * bi;
        // The band filter's own swing of the power: both paths' power as
        // the tone made again has it.
        const float own = 0.5f * (ap + bp);
        const float yy = y[n];
        acc[0][c] += own * own;
        acc[1][c] += own * ur;
        acc[2][c] += own * ui;
        acc[3][c] += ur * ur;
        acc[4][c] += ur * ui;
        acc[5][c] += ui * ui;
        acc[6][c] += own * yy;
        acc[7][c] += ur * yy;
        acc[8][c] += ui * yy;
      }
    };
    for (int n = lane; n < full; n += kLanes) add(n);
    if (lane == 0)
      for (int n = full; n < taken; ++n) add(n);
    for (int i = 0; i < 9; ++i)
      for (int c = 0; c < kGroup; ++c) total[i][c] += acc[i][c];
  }
}

// Over the line's taken samples, sum conj(s[n - lag]) z[n] for kGroup
// lags at once, lane c's s at [n + c]: its real and imaginary parts in
// total[0][c] and total[1][c], made as the fit's sums are.
MORVANE_VECTOR_CLONES void LagSums(const float* ar, const float* ai, const float* zr, const float* zi, int taken,
                                   GroupSums& total) {
  const int full = taken / kLanes * kLanes;
  total[0].fill(0.0);
  total[1].fill(0.0);
  for (int lane = 0; lane < kLanes; ++lane) {
    std::array<float, kGroup> re{}, im{};
    auto add = [&](int n) {
      for (int c = 0; c < kGroup; ++c) {
        re[c] += ar[n + c] * zr[n] + ai[n + c] * zi[n];
        im[c] += ar[n + c] * zi[n] - ai[n + c] * zr[n];
      }
    };
    for (int n = lane; n < full; n += kLanes) add(n);
    if (lane == 0)
      for (int n = full; n < taken; ++n) add(n);
    for (int c = 0; c < kGroup; ++c) {
      total[0][c] += re[c];
      total[1][c] += im[c];
    }
  }
}

}  // namespace

MORVANE_VECTOR_CLONES void EnvelopePaths::Process(const std::complex<float>* z, const std::complex<float>* s, int count) {
  constexpr int M = kMargin;
  constexpr int kMost = 512;
  const int window = count + 2 * M;
  if (count <= 0 || window > kMost) return;
  // Every kStride-th sample of the line: the band is far narrower than
  // the sample rate, so the samples between tell little more. The window
  // is laid out by phase, so that s[p + k kStride] is phased[p][k]: the
  // line's samples n = M + k kStride less any lag then lie side by side.
  constexpr int S = kStride;
  constexpr int kPhaseLength = kMost / S + 1;
  std::array<std::array<float, kPhaseLength>, S> sr{}, si{}, sp{};
  for (int k = 0; k < window; ++k) {
    sr[k % S][k / S] = s[k].real();
    si[k % S][k / S] = s[k].imag();
    sp[k % S][k / S] = std::norm(s[k]);
  }
  const int taken = (count + S - 1) / S;
  std::array<float, kPhaseLength> y{};
  double p2 = 0.0;
  for (int k = 0; k < taken; ++k) {
    y[k] = std::norm(z[M + k * S]);
    p2 += static_cast<double>(y[k]) * y[k];
  }
  // The samples n - lag of the line's taken n.
  auto lagged = [&](const std::array<std::array<float, kPhaseLength>, S>& x, int lag) {
    const int at = M - lag;
    return x[at % S].data() + at / S;
  };
  // Each delay's and place's sums, kGroup delays at a time.
  std::array<std::array<double, 9>, kGroup * S * kPlaces> totals{};
  GroupSums group;
  for (int place = 0; place < kPlaces; ++place) {
    const int near = place % (2 * kNear + 1) - kNear;
    const bool on_earlier = place < 2 * kNear + 1;
    for (int d0 = kSummedLeast; d0 < kSummedLeast + S; ++d0) {
      // The earlier path at lag e, the later at e + d, for d = d0 + S c.
      // On the earlier, the later's lags fall by S a lane for d falling,
      // so lane c has d = d0 + S (kGroup - 1 - c); otherwise the earlier's
      // lag near - d, lane c having d = d0 + S c.
      const int last = d0 + S * (kGroup - 1);
      if (on_earlier) {
        SumGroup<true>(lagged(sr, near), lagged(si, near), lagged(sp, near), lagged(sr, near + last),
                       lagged(si, near + last), lagged(sp, near + last), y.data(), taken, group);
      } else {
        SumGroup<false>(lagged(sr, near), lagged(si, near), lagged(sp, near), lagged(sr, near - d0),
                        lagged(si, near - d0), lagged(sp, near - d0), y.data(), taken, group);
      }
      for (int c = 0; c < kGroup; ++c) {
        const int d = on_earlier ? d0 + S * (kGroup - 1 - c) : d0 + S * c;
        auto& t = totals[static_cast<size_t>((d - kSummedLeast) * kPlaces + place)];
        for (int i = 0; i < 9; ++i) t[i] = group[i][c];
      }
    }
  }
  double best_score = 0.0;
  int best_delay = 0;
  for (int d = kLeastDelay; d <= kMostDelay; ++d) {
    for (int place = 0; place < kPlaces; ++place) {
      const std::array<double, 9>& total = totals[static_cast<size_t>((d - kSummedLeast) * kPlaces + place)];
      const size_t index = static_cast<size_t>((d - kLeastDelay) * kPlaces + place);
      Sums& k = sums_[index];
      for (int i = 0; i < 6; ++i) k.gram[i] = kGainKeep * k.gram[i] + total[i];
      for (int i = 0; i < 3; ++i) k.cross[i] = kGainKeep * k.cross[i] + total[6 + i];
      k.power2 = kGainKeep * k.power2 + p2;
      // The share the last few lines' fit explains, its mean kept over
      // many lines: the delay whose fits explain most as the gains move.
      const Solved now = Solve(k);
      double& score = scores_[index];
      score = kKeep * score + (1.0 - kKeep) * (now.solved ? now.explained : 0.0);
      if (score > best_score) {
        best_score = score;
        best_delay = d;
      }
    }
  }
  // The delay from the scores kept over many lines; at it, the place and
  // the gains from the last few lines alone: the paths' gains fade within
  // a frame, their delays hardly move.
  Paths best;
  int best_place = 0;
  if (best_delay > 0) {
    for (int place = 0; place < kPlaces; ++place) {
      const Solved now = Solve(sums_[static_cast<size_t>((best_delay - kLeastDelay) * kPlaces + place)]);
      if (!now.solved || !(now.explained > best.explained)) continue;
      const int near = place % (2 * kNear + 1) - kNear;
      const bool on_earlier = place < 2 * kNear + 1;
      best_place = place;
      best.found = true;
      best.delay = best_delay;
      best.earlier_at = on_earlier ? near : near - best_delay;
      best.timing_on_earlier = on_earlier;
      best.explained = now.explained;
      best.power = now.power;
      best.cross = now.cross;
      best.noise = now.noise;
    }
  }
  std::array<float, kPhaseLength> zr{}, zi{};
  for (int k = 0; k < taken; ++k) {
    zr[k] = z[M + k * S].real();
    zi[k] = z[M + k * S].imag();
  }
  // |sum conj(s[n - lag]) z[n]|^2 for every lag, kGroup lags at a time:
  // those of one phase of the window lie side by side there.
  for (int phase = 0; phase < S; ++phase) {
    for (int first = 0; S * first + phase <= 2 * M; first += kGroup) {
      LagSums(sr[phase].data() + first, si[phase].data() + first, zr.data(), zi.data(), taken, group);
      for (int c = 0; c < kGroup; ++c) {
        const int lag = M - (S * (first + c) + phase);
        if (lag < -M) break;
        const double sum_re = group[0][c], sum_im = group[1][c];
        double& kept = lag_power_[static_cast<size_t>(lag + M)];
        kept = kGainKeep * kept + sum_re * sum_re + sum_im * sum_im;
      }
    }
  }
  if (best.found) {
    const double product = std::norm(best.cross) / 4.0;  // |a|^2 |b|^2
    const double root = std::sqrt(std::max(0.0, best.power * best.power - 4.0 * product));
    best.stronger = 0.5 * (best.power + root);
    best.weaker = 0.5 * (best.power - root);
    // The timing's path taken as the stronger, unless the decisions say
    // the other is.
    const int at = best.timing_on_earlier ? best.earlier_at : best.earlier_at + best.delay;
    const int other = best.timing_on_earlier ? best.earlier_at + best.delay : best.earlier_at;
    const bool timing_on_weaker = best.delay >= kLeastToldApart &&
                                  lag_power_[static_cast<size_t>(other + M)] > lag_power_[static_cast<size_t>(at + M)];
    const double timing_power = timing_on_weaker ? std::max(best.weaker, 1e-9 * best.stronger) : best.stronger;
    // b / a = conj(c1) / (2 |a|^2) with the timing on a; a / b = c1 / (2 |b|^2) with it on b.
    best.other = (best.timing_on_earlier ? std::conj(best.cross) : best.cross) / (2.0 * timing_power);
    // The delay between the samples: a parabola through the shares
    // explained either side (the earlier path's place kept).
    double fine = best.delay;
    if (best.delay > kLeastDelay && best.delay < kMostDelay) {
      const auto share = [&](int d) {
        // The timing's path held where it is: on the later path, the
        // earlier moves with the delay.
        return scores_[static_cast<size_t>((d - kLeastDelay) * kPlaces + best_place)];
      };
      const double before = share(best.delay - 1), at = share(best.delay), after = share(best.delay + 1);
      const double curve = before - 2.0 * at + after;
      if (curve < 0.0) fine += std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
    }
    best.fine_delay = fine;
    best.other_lag = best.timing_on_earlier ? fine : -fine;
  }
  paths_ = best;
}

}  // namespace morvane::dsp
