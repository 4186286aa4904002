/*
 * Mixes bytes down with a phasor advanced by one complex multiplication a sample, its state
 * carried over between calls until the run is complete.
 */
#include "rx/dsp/mixer.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace morvane::dsp {

void Mixer::Process(const uint8_t* bytes, size_t n, double step, float* out_i, float* out_q, size_t run) {
  const std::complex<double> turn = std::polar(1.0, -step);
  if (into_run == 0) phasor = std::polar(1.0, -phase);
  for (size_t k = 0; k < n; ++k) {
    const float x = static_cast<float>(static_cast<int32_t>(bytes[k]) - 128);
    out_i[k] = x * static_cast<float>(phasor.real());
    out_q[k] = x * static_cast<float>(phasor.imag());
    phasor *= turn;
  }
  into_run += n;
  if (into_run < run) return;
  // fmod keeps the sign of its input, so a negative step needs the turn added below.
  phase = std::fmod(phase + step * static_cast<double>(into_run), 2.0 * std::numbers::pi);
  if (phase < 0.0) phase += 2.0 * std::numbers::pi;
  into_run = 0;
}

}  // namespace morvane::dsp
