#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/peak_tracker.h"

namespace morvane {

inline constexpr int kFilterTaps = 23;
inline constexpr size_t kDemodBlock = 256;  // most samples per DemodulateBlock

// Demodulator state: zero at start and never reset, not even when the
// receiver is switched off and on.
struct FmDemodulator {
  std::array<float, kFilterTaps> hp_delay{};  // cell 0 oldest, cell 22 newest
  double osc_phase = 0.0;
  std::array<float, kFilterTaps> i_delay{};
  std::array<float, kFilterTaps> q_delay{};
  float last_i = 0.0f;
  float last_q = 0.0f;
};

float HighPassInput(FmDemodulator& demod, float x);
void AdvanceOscillator(FmDemodulator& demod);
void MixQuadrature(FmDemodulator& demod, float y);
float LowPassI(const FmDemodulator& demod);
float LowPassQ(const FmDemodulator& demod);

// Peak tracking and the whole demodulator for one sample s (the captured
// byte minus 128); returns the discriminator value and leaves last_i and
// last_q holding this sample's low-pass outputs.
float DemodulateValue(FmDemodulator& demod, PeakTracker& peaks, int32_t s);

// DemodulateValue of each of n <= kDemodBlock captured bytes less 128, in
// order, into values; leaves the demodulator and the peaks exactly as those
// n calls would.
void DemodulateBlock(FmDemodulator& demod, PeakTracker& peaks, const uint8_t* bytes, size_t n,
                     float* values);

}  // namespace morvane
