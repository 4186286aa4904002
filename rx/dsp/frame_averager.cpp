/*
 * Keeps the slot values and noise of recent frames in a ring of frames and returns each line as a
 * noise-weighted mean over them. StartFrame moves on to the next frame of the ring and AddLine
 * stores a line there before blending it. The differences from the other frames add up over the
 * lines of a frame, and when their mean grows too large the average is cut back to the current
 * frame. With a single frame the lines pass straight through.
 */
#include "rx/dsp/frame_averager.h"

#include <algorithm>
#include <cmath>

namespace morvane::dsp {
namespace {
float Clamped(float d) { return std::clamp(d, -64.0f, 320.0f); }
}  // namespace

void FrameAverager::Reset(int frames) {
  frames_ = std::clamp(frames, 1, kMostFrames);
  // Only the size of history_ is tested in AddLine, so emptying it is enough to have both buffers
  // sized again.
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

bool FrameAverager::AddLine(int line, const std::array<float, kSlots>& values,
                            const std::array<float, kSlots>& slot_noise, float noise,
                            std::array<float, kSlots>& shown, std::array<float, kSlots>& shown_noise) {
  if (frames_ <= 1 || line < 0 || line >= kAverageLines) {
    shown = values;
    shown_noise = slot_noise;
    return false;
  }
  const size_t needed = static_cast<size_t>(frames_) * kAverageLines * kSlots;
  if (history_.size() < needed) {
    history_.resize(needed);
    history_noise_.resize(needed);
  }
  // A frame before the first StartFrame counts as one of its own.
  history_frames_ = std::max(history_frames_, 1);
  float* own = Line(history_, slot_, line);
  float* own_noise = Line(history_noise_, slot_, line);
  for (int k = 0; k < kSlots; ++k) {
    own[k] = Clamped(values[k]);
    own_noise[k] = slot_noise[k];
  }

  // The other frames' weighed sum, slot by slot: the weights, and the
  // weights squared times the noise, for the noise of the mean.
  std::array<float, kSlots> others{}, weights{}, spread{};
  for (int f = 1; f < history_frames_; ++f) {
    // Adding frames_ keeps the index from going negative: with 4 frames, slot 1 and f = 2 this is
    // frame 3.
    const int frame = (slot_ - f + frames_) % frames_;
    const float* value = Line(history_, frame, line);
    const float* value_noise = Line(history_noise_, frame, line);
    for (int k = 0; k < kSlots; ++k) {
      const float w = 1.0f / (std::max(value_noise[k], 0.0f) + kLeastWeighedNoise);
      others[k] += w * value[k];
      weights[k] += w;
      spread[k] += w * w * value_noise[k];
    }
  }

  bool restarted = false;
  if (history_frames_ >= 2) {
    double difference = 0.0;
    for (int k = kPorchSlots; k < kSlots; ++k) {
      difference += std::abs(std::clamp(own[k], 0.0f, 255.0f) -
                             std::clamp(others[k] / weights[k], 0.0f, 255.0f));
    }
    frame_difference_ += difference / (kSlots - kPorchSlots);
    ++compared_lines_;
    const double threshold = 1.6 * noise + 12.0;
    // At a noise of 5 the limit is 20 gray, and six lines must be in before it is applied.
    if (compared_lines_ >= 6 && frame_difference_ / compared_lines_ > threshold) {
      history_frames_ = 1;
      others.fill(0.0f);
      weights.fill(0.0f);
      spread.fill(0.0f);
      restarted = true;
    }
  }
  for (int k = 0; k < kSlots; ++k) {
    const float w = 1.0f / (std::max(own_noise[k], 0.0f) + kLeastWeighedNoise);
    const float sum = weights[k] + w;
    shown[k] = (others[k] + w * own[k]) / sum;
    // Two frames with noise 12 weigh 1/16 each, and their mean has noise 6.
    shown_noise[k] = (spread[k] + w * w * own_noise[k]) / (sum * sum);
  }
  return restarted;
}

}  // namespace morvane::dsp
