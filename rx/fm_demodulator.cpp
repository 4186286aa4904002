#include "rx/fm_demodulator.h"

#include <cmath>
#include <cstring>

namespace morvane {
namespace {

constexpr double kOscillatorStep = 1.13977304;
constexpr double kPhaseWrap = 6.283185307;  // as stored, a little below 2 pi

// Folded taps, centre first, then the pairs 11 - j / 11 + j for j = 1..11.
// Stored as positive floats; the sign says how each product enters the sum.
struct Tap {
  float value;
  bool add;
};

constexpr Tap kHighPass[12] = {
    {0.818393111f, true},      {0.168401599f, false},   {0.1337125f, false},
    {0.0880026519f, false},    {0.0439051688f, false},  {0.0110405097f, false},
    {0.00689868396f, true},    {0.0119925998f, true},   {0.00955084898f, true},
    {0.00494308723f, true},    {0.00147775002f, true},  {0.0000151617496f, true},
};

constexpr Tap kLowPass[12] = {
    {0.363059789f, true},      {0.283835888f, true},    {0.111826003f, true},
    {0.0243936796f, false},    {0.0572120696f, false},  {0.0211654995f, false},
    {0.0132806199f, true},     {0.0158854108f, true},   {0.00291692908f, true},
    {0.00400547823f, false},   {0.00246771099f, false}, {0.0000303486104f, false},
};

// The folded sum over one delay line, formed in double, rounded once when
// the caller stores it.
double FoldedSum(const std::array<float, kFilterTaps>& cells, const Tap (&taps)[12]) {
  double sum = static_cast<double>(taps[0].value) * static_cast<double>(cells[11]);
  for (int j = 1; j <= 11; ++j) {
    const double pair = static_cast<double>(cells[11 - j]) + static_cast<double>(cells[11 + j]);
    const double product = static_cast<double>(taps[j].value) * pair;
    sum = taps[j].add ? sum + product : sum - product;
  }
  return sum;
}

// Cell 1 into cell 0, ..., cell 22 into cell 21; cell 22 is then free.
void ShiftDown(std::array<float, kFilterTaps>& cells) {
  std::memmove(cells.data(), cells.data() + 1, (kFilterTaps - 1) * sizeof(float));
}

}  // namespace

float HighPassInput(FmDemodulator& demod, float x) {
  ShiftDown(demod.hp_delay);
  demod.hp_delay[kFilterTaps - 1] = x;
  return static_cast<float>(FoldedSum(demod.hp_delay, kHighPass));
}

void AdvanceOscillator(FmDemodulator& demod) {
  demod.osc_phase += kOscillatorStep;
  if (!(demod.osc_phase < kPhaseWrap)) demod.osc_phase -= kPhaseWrap;
}

void MixQuadrature(FmDemodulator& demod, float y) {
  ShiftDown(demod.i_delay);
  ShiftDown(demod.q_delay);
  const double yd = y;
  demod.q_delay[kFilterTaps - 1] = static_cast<float>(yd * std::sin(demod.osc_phase));
  demod.i_delay[kFilterTaps - 1] = static_cast<float>(yd * std::cos(demod.osc_phase));
}

float LowPassI(const FmDemodulator& demod) {
  return static_cast<float>(FoldedSum(demod.i_delay, kLowPass));
}

float LowPassQ(const FmDemodulator& demod) {
  return static_cast<float>(FoldedSum(demod.q_delay, kLowPass));
}

}  // namespace morvane
