/*
 * Reads the step over a stretch as the angle of its summed products, so stronger samples count for
 * more.
 */
#include "rx/dsp/narrow_band.h"

#include "rx/dsp/discriminator.h"
#include "rx/dsp/slot_estimator.h"

namespace morvane::dsp {

double StepOverProducts(const std::complex<float>* products, int64_t mask, double a, double b) {
  const std::complex<double> sum = SumOver(a, b, [&](int64_t n) { return products[n & mask]; });
  return FastAngle(static_cast<float>(sum.imag()), static_cast<float>(sum.real()));
}

}  // namespace morvane::dsp
