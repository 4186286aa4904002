#pragma once
#include <atomic>
#include <cstdint>

#include "common/signal_format.h"
#include "common/tx_frame.h"

namespace morvane {

inline constexpr int kTxBlockBytes = 33750;

// Modulator state; touched only on the writer thread.
struct FrameModulator {
  double phase = 0.0;
  double step = 0.0;
  int32_t line_length = kLineSamples;
  double samples_per_pixel = 0.0;
  double amplitude = 100.0;
  double two_pi = 6.283185307;  // as stored, a little below 2 pi
  uint8_t* cursor = nullptr;    // where the next sample goes
};

// One frame of the signal into the first 7920 bytes of tx_block; returns 7920.
int32_t ModulateFrame(FrameModulator& mod, const TxFrame& frame,
                      const std::atomic<bool>& test_pattern, uint8_t* tx_block);

void AdvancePhase(FrameModulator& mod, double step);
void ModulateSyncLine(FrameModulator& mod);
void ModulatePictureLine(FrameModulator& mod, const TxFrame& frame, int row,
                         const std::atomic<bool>& test_pattern);

}  // namespace morvane
