#include "rx/dsp/narrow_band.h"

#include <algorithm>
#include <cmath>

#include "rx/dsp/discriminator.h"

namespace morvane::dsp {

double StepOverProducts(const std::complex<float>* products, int64_t mask, double a, double b) {
  std::complex<double> sum = 0.0;
  const int64_t first = static_cast<int64_t>(std::floor(a + 0.5));
  const int64_t last = static_cast<int64_t>(std::floor(b + 0.5));
  for (int64_t n = first; n <= last; ++n) {
    const double w = std::min(b, n + 0.5) - std::max(a, n - 0.5);
    if (w > 0.0) sum += w * std::complex<double>(products[n & mask]);
  }
  return FastAngle(static_cast<float>(sum.imag()), static_cast<float>(sum.real()));
}

}  // namespace morvane::dsp
