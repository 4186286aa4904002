#pragma once
#include <cstddef>
#include <cstdint>

namespace morvane::dsp {

// The oscillator that mixes the captured bytes down: each sample (the byte
// less 128) times a phasor turning backwards by `step` radians a sample.
// The phasor is set afresh from the phase at every call, so its rounding
// never builds up over a long run.
struct Mixer {
  double phase = 0.0;  // radians, at the next sample, in [0, 2 pi)

  void Reset() { phase = 0.0; }
  // out_i[k] + j out_q[k] = (bytes[k] - 128) e^{-j (phase + k step)}.
  void Process(const uint8_t* bytes, size_t n, double step, float* out_i, float* out_q);
};

}  // namespace morvane::dsp
