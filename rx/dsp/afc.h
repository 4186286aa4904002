#pragma once
#include <algorithm>

namespace morvane::dsp {

// The AFC: the mistuning the mixer takes off, in Hz, pulled by the sync
// line once a frame and held within +-kHoldHz. (The porches do not pull it:
// a porch is so short that what it reads depends on the pixels beside it
// and on where the line is taken to start as much as on the tuning; pulled
// by them, a still picture came out 2 gray off.)
struct Afc {
  static constexpr double kHoldHz = 230.0;
  static constexpr double kSyncGain = 0.5;

  double afc_hz = 0.0;

  // A new lock at a sync line read at `hz` of mistuning.
  void Reset(double hz) { afc_hz = std::clamp(hz, -kHoldHz, kHoldHz); }
  // The sync line read `measured` Hz above the sync tone with afc_hz off.
  void SyncLine(double measured) {
    afc_hz = std::clamp(afc_hz + kSyncGain * measured, -kHoldHz, kHoldHz);
  }
};

}  // namespace morvane::dsp
