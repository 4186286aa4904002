/*
 * Refines a first reading of a line using a model of two paths. Process checks that the window is
 * wide enough, holds the first reading to one amplitude, fits the path gains, then re-estimates
 * sample by sample in alternating sweeps. The result reaches out only if it explains z better than
 * the start did. fit_ is cleared on entry and filled once the gains are known, so it also
 * describes a reading that was then rejected.
 */
#include "rx/dsp/path_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace morvane::dsp {
namespace {

using Complex = std::complex<double>;

// x at a fractional sample, between its two neighbours.
Complex Between(const std::complex<float>* x, int n, double at) {
  const int i = std::clamp(static_cast<int>(std::floor(at)), 0, n - 2);
  const double f = std::clamp(at - i, 0.0, 1.0);
  return (1.0 - f) * Complex(x[i]) + f * Complex(x[i + 1]);
}

// x held to the steady amplitude m.
std::complex<float> Held(std::complex<float> x, float m) {
  const float size = std::abs(x);
  // A zero sample has no direction to keep, so it becomes m at phase zero.
  return size > 0.0f ? x * (m / size) : std::complex<float>(m);
}

}  // namespace

bool PathFit::Process(const std::complex<float>* z, const std::complex<float>* first, int n, int from, int count,
                      std::complex<double> q, double lag, std::complex<float>* out) {
  fit_ = {};
  if (n > kMostWindow || count <= 0 || from < 1 || from + count >= n || !(std::abs(lag) >= 1.0)) return false;
  // A lag of 3.4 gives a reach of 5: the lag rounded up, and one more for the second neighbour in
  // Between.
  const int reach = static_cast<int>(std::ceil(std::abs(lag))) + 1;
  // The line's samples whose other path's lie in the window too.
  const int fit_from = std::max(from, reach), fit_to = std::min(from + count, n - 1 - reach);
  const int lead = kLeadDelays * reach + 2;
  const int lo = std::max(from - 1 - lead, reach), hi = std::min(from + count + lead, n - 1 - reach);
  if (fit_to - fit_from < count / 2 || lo > from - 1 || hi < from + count) return false;
  double first_power = 0.0, power = 0.0;
  for (int k = fit_from; k < fit_to; ++k) {
    first_power += std::norm(first[k]);
    power += std::norm(z[k]);
  }
  const float m = static_cast<float>(std::sqrt(first_power / (fit_to - fit_from)));
  if (!(m > 0.0f) || !(power > 0.0)) return false;
  std::array<std::complex<float>, kMostWindow> held{}, read{};
  for (int k = 0; k < n; ++k) held[k] = Held(first[k], m);
  // The reading path's gain, the other's q times it, by least squares
  // against the first reading through the two paths.
  double through = 0.0;
  Complex cross = 0.0;
  for (int k = fit_from; k < fit_to; ++k) {
    const Complex p = Complex(held[k]) + q * Between(held.data(), n, k - lag);
    through += std::norm(p);
    cross += std::conj(p) * Complex(z[k]);
  }
  if (!(through > 0.0)) return false;
  const Complex a = cross / through, b = q * a;
  const double both = std::norm(a) + std::norm(b);
  if (!(both > 0.0)) return false;
  auto left = [&] {
    double sum = 0.0;
    for (int k = fit_from; k < fit_to; ++k)
      sum += std::norm(Complex(z[k]) - a * Complex(held[k]) - b * Between(held.data(), n, k - lag));
    return sum / power;
  };
  fit_.reading = a;
  fit_.other = b;
  fit_.left_first = left();
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    // Each sample uses neighbours already updated in the same sweep, so changing direction carries
    // corrections both ways along the line.
    const bool forward = sweep % 2 == 0;
    for (int k = forward ? lo : hi; forward ? k <= hi : k >= lo; k += forward ? 1 : -1) {
      const Complex own = Complex(z[k]) - b * Between(held.data(), n, k - lag);
      const Complex echo = Between(z, n, k + lag) - a * Between(held.data(), n, k + lag);
      // Both terms hold u, one times a and the other times b. With a = 1 and b = 0.5, own = 1 and
      // echo = 0.5 give 1.25 / 1.25 = 1.
      const Complex u = (std::conj(a) * own + std::conj(b) * echo) / both;
      // The output keeps the amplitude as read; only the copy fed back into the sweeps is held to
      // m.
      read[k] = std::complex<float>(a * u);
      held[k] = Held(std::complex<float>(u), m);
    }
  }
  fit_.left_read = left();
  if (!(fit_.left_read < fit_.left_first) || !(fit_.left_read < kMostLeft)) return false;
  std::copy(read.begin() + from - 1, read.begin() + from + count + 1, out + from - 1);
  return true;
}

}  // namespace morvane::dsp
