#include "rx/dsp/channel_estimator.h"

#include <cmath>

namespace morvane::dsp {
namespace {

using Complex = std::complex<double>;
constexpr int kMost = 512;
// The ridge, against the mean power of a lag's column.
constexpr double kRidge = 0.02;

}  // namespace

void ChannelEstimator::Reset() {
  gram_.fill(0.0);
  cross_.fill(0.0);
  taps_.fill(0.0f);
  lines_ = 0;
  since_solve_ = 0;
}

bool ChannelEstimator::Process(const std::complex<float>* z, const std::complex<float>* s, int count) {
  constexpr int R = kReach;
  const int window = count + 2 * R;
  if (count <= 0 || window > kMost) return false;
  std::array<float, kMost> sr, si, zr, zi;
  for (int k = 0; k < window; ++k) {
    sr[k] = s[k].real();
    si[k] = s[k].imag();
    zr[k] = z[k].real();
    zi[k] = z[k].imag();
  }
  // p[k] = sum over the line of conj(s[n - k]) z[n].
  std::array<Complex, kTaps> p{};
  for (int k = -R; k <= R; ++k) {
    std::array<float, 4> re{}, im{};
    const float* ar = sr.data() + R - k;
    const float* ai = si.data() + R - k;
    const float* br = zr.data() + R;
    const float* bi = zi.data() + R;
    int n = 0;
    for (; n + 4 <= count; n += 4) {
      for (int j = 0; j < 4; ++j) {
        re[j] += ar[n + j] * br[n + j] + ai[n + j] * bi[n + j];
        im[j] += ar[n + j] * bi[n + j] - ai[n + j] * br[n + j];
      }
    }
    for (; n < count; ++n) {
      re[0] += ar[n] * br[n] + ai[n] * bi[n];
      im[0] += ar[n] * bi[n] - ai[n] * br[n];
    }
    p[k + R] = {(re[0] + re[1]) + (re[2] + re[3]), (im[0] + im[1]) + (im[2] + im[3])};
  }
  // The line turned onto the taps held: its cross terms against them.
  if (lines_ > 0) {
    Complex along = 0.0;
    for (int k = 0; k < kTaps; ++k) along += std::conj(Complex(taps_[k])) * p[k];
    const double size = std::abs(along);
    if (size > 0.0) {
      const Complex back = std::conj(along) / size;
      for (Complex& v : p) v *= back;
    }
  }
  for (int k = 0; k < kTaps; ++k) cross_[k] = kKeep * cross_[k] + p[k];
  // gram[i][j] = sum over the line of conj(s[n - i]) s[n - j]: for
  // l = j - i >= 0, a difference of running sums over u = n - i of
  // conj(s[u]) s[u - l].
  std::array<Complex, kMost + 1> running;
  for (int l = 0; l < kTaps; ++l) {
    Complex sum = 0.0;
    for (int u = 0; u < window; ++u) {
      running[u] = sum;
      if (u >= l)
        sum += Complex(sr[u] * sr[u - l] + si[u] * si[u - l], sr[u] * si[u - l] - si[u] * sr[u - l]);
    }
    running[window] = sum;
    for (int i = -R; i + l <= R; ++i) {
      const Complex g = running[R + count - i] - running[R - i];
      const int a = i + R, b = i + l + R;
      gram_[a * kTaps + b] = kKeep * gram_[a * kTaps + b] + g;
      if (l > 0) gram_[b * kTaps + a] = std::conj(gram_[a * kTaps + b]);
    }
  }
  ++lines_;
  if (lines_ < kLeastLines && lines_ > 1) {
    Solve();
    return true;
  }
  if (lines_ == 1 || ++since_solve_ >= kSolveEvery) {
    since_solve_ = 0;
    Solve();
    return true;
  }
  return false;
}

std::array<std::complex<float>, ChannelEstimator::kTaps> ChannelEstimator::correlation() const {
  // The middle row of the normal equations: sum conj(s[n]) s[n - l].
  std::array<std::complex<float>, kTaps> r{};
  for (int k = 0; k < kTaps; ++k) r[k] = std::complex<float>(gram_[kReach * kTaps + k]);
  return r;
}

// (gram + ridge) taps = cross, by Cholesky.
void ChannelEstimator::Solve() {
  std::array<Complex, kTaps * kTaps> a = gram_;
  double mean = 0.0;
  for (int k = 0; k < kTaps; ++k) mean += a[k * kTaps + k].real();
  mean /= kTaps;
  if (!(mean > 0.0)) return;
  for (int k = 0; k < kTaps; ++k) a[k * kTaps + k] += kRidge * mean;
  // a = L L^H, L in the lower triangle.
  for (int j = 0; j < kTaps; ++j) {
    double d = a[j * kTaps + j].real();
    for (int k = 0; k < j; ++k) d -= std::norm(a[j * kTaps + k]);
    if (!(d > 0.0)) return;
    d = std::sqrt(d);
    a[j * kTaps + j] = d;
    for (int i = j + 1; i < kTaps; ++i) {
      Complex v = a[i * kTaps + j];
      const Complex* ri = a.data() + i * kTaps;
      const Complex* rj = a.data() + j * kTaps;
      for (int k = 0; k < j; ++k) v -= ri[k] * std::conj(rj[k]);
      a[i * kTaps + j] = v / d;
    }
  }
  std::array<Complex, kTaps> y;
  for (int i = 0; i < kTaps; ++i) {
    Complex v = cross_[i];
    for (int k = 0; k < i; ++k) v -= a[i * kTaps + k] * y[k];
    y[i] = v / a[i * kTaps + i].real();
  }
  for (int i = kTaps - 1; i >= 0; --i) {
    Complex v = y[i];
    for (int k = i + 1; k < kTaps; ++k) v -= std::conj(a[k * kTaps + i]) * y[k];
    y[i] = v / a[i * kTaps + i].real();
  }
  for (int k = 0; k < kTaps; ++k) taps_[k] = std::complex<float>(y[k]);
}

}  // namespace morvane::dsp
