/*
 * Averages a still picture line by line over a ring of whole frames. StartFrame moves to the next
 * frame of the ring and sets how many count; AddLine then stores each line there, compares it with
 * the mean of the other frames and gives out the mean of them all. When the frame proves to be a
 * different picture, the count falls to 1 and the older frames no longer enter.
 */
#include "rx/dsp/frame_averager.h"

#include <algorithm>
#include <cmath>

namespace morvane::dsp {
namespace {
// The room beyond 0..255 lets noise around black and white average out, while the pull of a wild
// value stays bounded.
float Clamped(float d) { return std::clamp(d, -64.0f, 320.0f); }
}  // namespace

void FrameAverager::Reset(int frames) {
  frames_ = std::clamp(frames, 1, kMostFrames);
  history_.clear();
  slot_ = 0;
  history_frames_ = 0;
  frame_difference_ = 0.0;
  compared_lines_ = 0;
}

void FrameAverager::StartFrame(bool in_sync) {
  if (frames_ <= 1) return;
  slot_ = (slot_ + 1) % frames_;
  history_frames_ = in_sync ? std::min(history_frames_ + 1, frames_) : 1;
  frame_difference_ = 0.0;
  compared_lines_ = 0;
}

bool FrameAverager::AddLine(int line, const std::array<float, kSlots>& values, float noise,
                            std::array<float, kSlots>& shown) {
  if (frames_ <= 1 || line < 0 || line >= kAverageLines) {
    shown = values;
    return false;
  }
  const size_t needed = static_cast<size_t>(frames_) * kAverageLines * kSlots;
  if (history_.size() < needed) history_.resize(needed);
  // A frame before the first StartFrame counts as one of its own.
  history_frames_ = std::max(history_frames_, 1);
  float* own = Line(slot_, line);
  for (int k = 0; k < kSlots; ++k) own[k] = Clamped(values[k]);

  // The other frames' sum, slot by slot.
  std::array<float, kSlots> others{};
  for (int f = 1; f < history_frames_; ++f) {
    // With 4 frames and slot_ at 1, f = 1, 2, 3 reads frames 0, 3, 2.
    const float* frame = Line((slot_ - f + frames_) % frames_, line);
    for (int k = 0; k < kSlots; ++k) others[k] += frame[k];
  }

  bool restarted = false;
  if (history_frames_ >= 2) {
    const float share = 1.0f / static_cast<float>(history_frames_ - 1);
    double difference = 0.0;
    for (int k = kPorchSlots; k < kSlots; ++k) {
      difference += std::abs(std::clamp(own[k], 0.0f, 255.0f) -
                             std::clamp(others[k] * share, 0.0f, 255.0f));
    }
    frame_difference_ += difference / (kSlots - kPorchSlots);
    ++compared_lines_;
    // At a noise of 5 the frame must differ by more than 20 gray on average; waiting for six lines
    // keeps the first few from deciding alone.
    const double threshold = 1.6 * noise + 12.0;
    if (compared_lines_ >= 6 && frame_difference_ / compared_lines_ > threshold) {
      history_frames_ = 1;
      others.fill(0.0f);
      restarted = true;
    }
  }
  const float share = 1.0f / static_cast<float>(history_frames_);
  for (int k = 0; k < kSlots; ++k) shown[k] = (others[k] + own[k]) * share;
  return restarted;
}

}  // namespace morvane::dsp
