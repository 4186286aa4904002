#pragma once
#include <complex>
#include <cstddef>
#include <cstdint>

namespace morvane::dsp {

// The oscillator that mixes the captured bytes down: each sample (the byte
// less 128) times a phasor turning backwards by `step` radians a sample.
// The phasor is set afresh from the phase at the start of every run, so
// its rounding never builds up over a long run; a run handed over in
// pieces comes out as it would in one.
struct Mixer {
  double phase = 0.0;  // radians, at the start of the next run, in [0, 2 pi)
  // Within a run: the phasor at the next sample, and the samples mixed.
  std::complex<double> phasor{1.0, 0.0};
  size_t into_run = 0;

  void Reset() {
    phase = 0.0;
    phasor = 1.0;
    into_run = 0;
  }
  // The next n samples of a run of `run` samples, the step the same over
  // the run: out_i[k] + j out_q[k] = (bytes[k] - 128) e^{-j (phase + (into_run + k) step)}.
  void Process(const uint8_t* bytes, size_t n, double step, float* out_i, float* out_q, size_t run);
  // n samples as a run of their own.
  void Process(const uint8_t* bytes, size_t n, double step, float* out_i, float* out_q) {
    Process(bytes, n, step, out_i, out_q, into_run + n);
  }
};

}  // namespace morvane::dsp
