#include "tx/frame_modulator.h"

#include <cmath>

#include "common/signal_format.h"

namespace morvane {

namespace {

constexpr double kLastPorchSlot = kPorchSlots - 1;
constexpr int kTestPatternFactor = 3;

inline double Advanced(double phase, double step, double two_pi) {
  phase += step;
  return phase >= two_pi ? phase - two_pi : phase;
}

// One line through the sample cursor; step_at(i) gives the phase step of
// sample i. The phase lives in a local for the line: a store through the
// cursor could alias the state and force it through memory on every
// sample.
template <class StepAt>
void EmitLine(FrameModulator& mod, StepAt step_at) {
  const double two_pi = mod.two_pi;
  const double amplitude = mod.amplitude;
  double phase = mod.phase;
  uint8_t* cursor = mod.cursor;
  for (int32_t i = 0; i < mod.line_length; ++i) {
    // Advance first, then the sample: the first one of a frame is sin(step), never sin(0).
    phase = Advanced(phase, step_at(i), two_pi);
    *cursor++ = static_cast<uint8_t>(static_cast<int>(128.0 + amplitude * std::sin(phase)));
  }
  mod.cursor = cursor;
  mod.phase = phase;
}

}  // namespace

void AdvancePhase(FrameModulator& mod, double step) { mod.phase = Advanced(mod.phase, step, mod.two_pi); }

void ModulateSyncLine(FrameModulator& mod) {
  EmitLine(mod, [](int32_t) { return kSyncStep; });
}

void ModulatePictureLine(FrameModulator& mod, const TxFrame& frame, int row,
                         const std::atomic<bool>& test_pattern) {
  mod.samples_per_pixel = mod.line_length * kSlotFraction;
  const double samples_per_pixel = mod.samples_per_pixel;
  double step = mod.step;
  double slot = 0.0;
  const uint8_t* read = &frame.pixels[static_cast<size_t>(row) * kTxColumns];
  EmitLine(mod, [&](int32_t i) {
    // The slot boundaries come from this exact double comparison; slot 60
    // starts one sample later than 1.65 * 60 would suggest.
    if (static_cast<double>(i) >= samples_per_pixel * slot) {
      uint8_t value = *read++;
      if (slot <= kLastPorchSlot) {
        step = kSyncStep;  // the porch: columns 0..2 are read and dropped
      } else {
        if (test_pattern.load(std::memory_order_relaxed))
          value = static_cast<uint8_t>(static_cast<int>(slot) * kTestPatternFactor);
        step = kBlackStep + static_cast<double>(value) * kStepPerLevel;
      }
      slot += 1.0;
    }
    return step;
  });
  mod.step = step;
}

int32_t ModulateFrame(FrameModulator& mod, const TxFrame& frame,
                      const std::atomic<bool>& test_pattern, uint8_t* tx_block) {
  mod.cursor = tx_block;
  mod.phase = 0.0;
  ModulateSyncLine(mod);
  // Row 59 is never sent: the sync line takes the sixtieth line period.
  for (int row = 0; row < kFrameLines - 1; ++row) ModulatePictureLine(mod, frame, row, test_pattern);
  return static_cast<int32_t>(mod.cursor - tx_block);
}

}  // namespace morvane
