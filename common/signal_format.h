#pragma once
#include <array>
#include <cstdint>

#include "common/audio_format.h"  // the sample rate and the zero line

namespace morvane {

// The picture signal as the transmitter sends it and both receivers take
// it: its lines, frames, porches, pixel slots and tones. Everything else
// that knows the signal's shape takes it from here.

// --- the frame -----------------------------------------------------------
inline constexpr int kLineSamples = 132;
inline constexpr int kFrameLines = 60;  // the sync line and 59 picture lines
inline constexpr int kFrameSamples = kLineSamples * kFrameLines;  // 7920, 0.718 s

// The picture sent: 80 columns, one per pixel slot of a line; of its 60
// rows the first 59 are sent (the sync line takes the sixtieth period).
inline constexpr int kTxColumns = 80;
inline constexpr int kTxRows = 60;

// --- the tones, as phase steps per sample at kSampleRate -----------------
inline constexpr double kSyncStep = 0.683864;  // 1200 Hz: the sync line and the porches
inline constexpr double kBlackStep = 0.854;    // 1498.5 Hz, level 0
inline constexpr double kStepPerLevel = 0.00175;  // up to 2281.5 Hz at level 255
inline constexpr double kWhiteStep = kBlackStep + 255 * kStepPerLevel;

// --- the slots of a picture line -----------------------------------------
// Each column of the picture has one slot of an eightieth of the line; a
// slot starts at the first sample i with i >= line * kSlotFraction * slot,
// compared in double as the transmitter does.
inline constexpr double kSlotFraction = 0.0125;
inline constexpr int kLineSlots = kTxColumns;
// Slots 0..2 carry the sync tone, not their columns: the porch.
inline constexpr int kPorchSlots = 3;

namespace signal_format_detail {
constexpr std::array<int, kLineSlots + 1> SlotStarts() {
  std::array<int, kLineSlots + 1> starts{};
  const double samples_per_slot = kLineSamples * kSlotFraction;
  int slot = 0;
  for (int i = 0; i < kLineSamples; ++i) {
    if (i >= samples_per_slot * slot) starts[slot++] = i;
  }
  starts[kLineSlots] = kLineSamples;
  return starts;
}
constexpr std::array<int, kLineSamples> SlotsOfSamples(const std::array<int, kLineSlots + 1>& at) {
  std::array<int, kLineSamples> slot_of{};  // (not "slots": Qt's macro)
  for (int k = 0; k < kLineSlots; ++k)
    for (int i = at[k]; i < at[k + 1]; ++i) slot_of[i] = k;
  return slot_of;
}
}  // namespace signal_format_detail

// kSlotStart[k]: the first sample of slot k within a picture line;
// kSlotStart[kLineSlots] is the line's length. kSlotOf[i]: the slot of
// sample i.
inline constexpr std::array<int, kLineSlots + 1> kSlotStart = signal_format_detail::SlotStarts();
inline constexpr std::array<int, kLineSamples> kSlotOf =
    signal_format_detail::SlotsOfSamples(kSlotStart);
// The porch's samples: 0..4 of every picture line.
inline constexpr int kPorchSamples = kSlotStart[kPorchSlots];
// A sync line and the porch of the line after it: one run of the sync tone.
inline constexpr int kSyncRunSamples = kLineSamples + kPorchSamples;

static_assert(kPorchSamples == 5);
static_assert(kSlotStart[60] == 100, "slot 60 starts a sample later than 1.65 * 60");

// --- the received picture -------------------------------------------------
// A received line is kRxLines of positions 0..132; positions 0..129 are
// shown, in columns kFirstShownColumn.. of two rows of RxImage.
inline constexpr int kRxLines = kFrameLines;
inline constexpr int kRxLinePositions = kLineSamples + 1;  // positions 0..132
inline constexpr int kShownPositions = 130;
inline constexpr int kFirstShownColumn = 15;

// The exact receiver's sync detectors: running averages of the pixel
// value, x = (x * keep + d) * weight, the factors 32-bit floats.
inline constexpr float kSlowKeep = 59.0f;
inline constexpr float kSlowWeight = 0.016666668f;  // the float nearest 1/60
inline constexpr float kFastKeep = 3.0f;
inline constexpr float kFastWeight = 0.25f;
// The slow average's start.
inline constexpr float kAverageStart = 50.0f;

}  // namespace morvane
