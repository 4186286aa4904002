#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "rx/dsp/slot_estimator.h"

namespace morvane::dsp {

inline constexpr int kAverageLines = kRxLines;  // lines of a frame in the history

// The average over the last frames of a still picture (--average N): the
// slot values of the last N frames, and what is shown is their mean, each
// frame's slot weighed by its noise (a frame read deep in a fade counts
// little beside one read clearly; frames alike in noise count alike). A
// frame unlike the average (by more than the noise explains) is a new
// picture and starts the average afresh; so does a frame that did not
// start at a sync line.
class FrameAverager {
 public:
  static constexpr int kMostFrames = 32;

  // frames: 1 (no averaging) .. kMostFrames.
  explicit FrameAverager(int frames = 1) { Reset(frames); }
  void Reset(int frames);
  int frames() const { return frames_; }
  // Frames in the average now, the current one included.
  int frames_in_average() const { return history_frames_; }

  // A frame starts; `in_sync` when at a sync line that followed the last.
  void StartFrame(bool in_sync);
  // A slot's noise (gray squared) counts as at least this in its weight.
  static constexpr float kLeastWeighedNoise = 4.0f;

  // The slot values of line `line` (0..59) and their noise (gray squared)
  // in, what to show and its noise out. `noise` is the spread of the slot
  // values over a sync line. True when this line found the frame unlike
  // the average: the lines before it are then to be shown afresh from
  // Own() and OwnNoise().
  bool AddLine(int line, const std::array<float, kSlots>& values,
               const std::array<float, kSlots>& slot_noise, float noise,
               std::array<float, kSlots>& shown, std::array<float, kSlots>& shown_noise);
  // This frame's own values of a line already added, and their noise.
  const float* Own(int line) const { return Line(history_, slot_, line); }
  const float* OwnNoise(int line) const { return Line(history_noise_, slot_, line); }

 private:
  static const float* Line(const std::vector<float>& of, int frame, int line) {
    return of.data() + (static_cast<size_t>(frame) * kAverageLines + line) * kSlots;
  }
  static float* Line(std::vector<float>& of, int frame, int line) {
    return of.data() + (static_cast<size_t>(frame) * kAverageLines + line) * kSlots;
  }
  int frames_ = 1;
  std::vector<float> history_;        // made with the first line
  std::vector<float> history_noise_;  // each slot's noise beside it
  int slot_ = 0;                // frame of the history being filled
  int history_frames_ = 0;
  double frame_difference_ = 0.0;  // sum over this frame's lines so far
  int compared_lines_ = 0;
};

}  // namespace morvane::dsp
