#include "tx/frame_modulator.h"

#include <cmath>

namespace morvane {

namespace {

constexpr double kSyncStep = 0.683864;
constexpr double kBlackStep = 0.854;
constexpr double kStepPerLevel = 0.00175;
constexpr double kCentre = 128.0;
constexpr double kSlotFraction = 0.0125;  // one eightieth of a line
constexpr double kLastPorchSlot = 2.0;
constexpr int kTestPatternFactor = 3;

// Advance first, then the sample: the first one of a frame is sin(step), never sin(0).
inline void EmitSample(FrameModulator& mod, double step) {
  AdvancePhase(mod, step);
  *mod.cursor++ = static_cast<uint8_t>(static_cast<int>(kCentre + mod.amplitude * std::sin(mod.phase)));
}

}  // namespace

void AdvancePhase(FrameModulator& mod, double step) {
  mod.phase += step;
  if (mod.phase >= mod.two_pi) mod.phase -= mod.two_pi;
}

void ModulateSyncLine(FrameModulator& mod) {
  for (int32_t i = 0; i < mod.line_length; ++i) EmitSample(mod, kSyncStep);
}

void ModulatePictureLine(FrameModulator& mod, const TxFrame& frame, int row,
                         const std::atomic<bool>& test_pattern) {
  mod.samples_per_pixel = mod.line_length * kSlotFraction;
  double slot = 0.0;
  const uint8_t* read = &frame.pixels[static_cast<size_t>(row) * kTxColumns];
  for (int32_t i = 0; i < mod.line_length; ++i) {
    // The slot boundaries come from this exact double comparison; slot 60
    // starts one sample later than 1.65 * 60 would suggest.
    if (static_cast<double>(i) >= mod.samples_per_pixel * slot) {
      uint8_t value = *read++;
      if (slot <= kLastPorchSlot) {
        mod.step = kSyncStep;  // the porch: columns 0..2 are read and dropped
      } else {
        if (test_pattern.load(std::memory_order_relaxed))
          value = static_cast<uint8_t>(static_cast<int>(slot) * kTestPatternFactor);
        mod.step = kBlackStep + static_cast<double>(value) * kStepPerLevel;
      }
      slot += 1.0;
    }
    EmitSample(mod, mod.step);
  }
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
