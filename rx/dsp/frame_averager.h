#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "rx/dsp/slot_estimator.h"

namespace morvane::dsp {

inline constexpr int kAverageLines = kRxLines;  // lines of a frame in the history

// The average over the last frames of a still picture (--average N): the
// slot values of the last N frames, and what is shown is their mean. A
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
  // The slot values of line `line` (0..59) in, what to show out. `noise`
  // is the spread of the slot values over a sync line. True when this line
  // found the frame unlike the average: the lines before it are then to be
  // shown afresh from Own().
  bool AddLine(int line, const std::array<float, kSlots>& values, float noise,
               std::array<float, kSlots>& shown);
  // This frame's own values of a line already added.
  const float* Own(int line) const { return Line(slot_, line); }

 private:
  const float* Line(int frame, int line) const {
    return history_.data() + (static_cast<size_t>(frame) * kAverageLines + line) * kSlots;
  }
  float* Line(int frame, int line) {
    return history_.data() + (static_cast<size_t>(frame) * kAverageLines + line) * kSlots;
  }
  int frames_ = 1;
  std::vector<float> history_;  // made with the first line
  int slot_ = 0;                // frame of the history being filled
  int history_frames_ = 0;
  double frame_difference_ = 0.0;  // sum over this frame's lines so far
  int compared_lines_ = 0;
};

}  // namespace morvane::dsp
