#include "rx/sync_picture.h"

#include "rx/receiver_chain.h"

namespace morvane {
namespace {

constexpr int32_t kFrameHoldoff = 6000;
constexpr int32_t kLineHoldoffAfterFrame = 150;
constexpr int32_t kLineHoldoff = 100;
constexpr int32_t kLastLinePos = kLineSamples - 2;  // a position beyond it ends the line

// How far the line moves for a burst seen at phase error e: a coarse step
// of 5 and a fine step of 1, added.
int32_t PhaseCorrection(int32_t e) {
  int32_t move = 0;
  if (e <= -10) move += 5;
  if (e >= 15) move -= 5;
  if (e <= 1) move += 1;
  if (e >= 5) move -= 1;
  return move;
}

}  // namespace

uint8_t PixelFromValue(float d) {
  // Truncation toward zero then limiting to 0..255, decided in floating
  // point so that no out-of-range value is ever converted. A NaN (a broken
  // value from the discriminator) gives 0, black.
  if (!(d >= 1.0f)) return 0;
  if (d >= 255.0f) return 255;
  return static_cast<uint8_t>(static_cast<int32_t>(d));
}

// Inlined into both entry points: across a run the averages stay in
// registers.
inline __attribute__((always_inline)) void VideoSample(ReceiverChain& rx, float value) {
  VideoSync& sync = rx.sync;
  const ReceiverSettings& settings = rx.settings;

  const float d = static_cast<float>(static_cast<double>(settings.contrast) * value +
                                     static_cast<double>(settings.brightness));

  sync.slow_avg = static_cast<float>((static_cast<double>(sync.slow_avg) * kSlowKeep + d) *
                                     static_cast<double>(kSlowWeight));
  sync.fast_avg = static_cast<float>((static_cast<double>(sync.fast_avg) * kFastKeep + d) *
                                     static_cast<double>(kFastWeight));

  if (sync.frame_holdoff >= 0) --sync.frame_holdoff;

  // Frame sync: the slow average reaches the threshold only in the sync line.
  if (!(sync.slow_avg > settings.sync_threshold) && sync.frame_holdoff <= 0) {
    sync.line_count = 0;
    EndFrame(rx, FrameEndCause::sync);
    sync.frame_holdoff = kFrameHoldoff;
    sync.line_holdoff = kLineHoldoffAfterFrame;
  }

  if (sync.line_holdoff >= 0) --sync.line_holdoff;

  // Line phase: the fast average follows the bursts that open the lines.
  if (!(sync.fast_avg > settings.sync_threshold) && sync.line_holdoff <= 0) {
    // A burst in the line's second half is early for the next line.
    const int32_t e =
        sync.line_pos <= kLastLinePos / 2 ? sync.line_pos : sync.line_pos - kLastLinePos;
    sync.line_holdoff = kLineHoldoff;
    sync.line_pos += PhaseCorrection(e);
  }

  sync.RxLine[sync.line_pos] = PixelFromValue(d);

  if (sync.line_pos > kLastLinePos) {
    const int32_t line = sync.image_line;
    StoreLine(sync, rx.rx_image);
    sync.line_pos = 0;
    ++sync.line_count;
    if (rx.hooks.line_ended) rx.hooks.line_ended(line, rx.samples_seen);
  } else {
    ++sync.line_pos;
  }

  if (sync.line_count >= kRxLines) {
    sync.line_count = 0;
    EndFrame(rx, FrameEndCause::count);
  }
  ++rx.samples_seen;
}

void ProcessVideoSample(ReceiverChain& rx, float value) { VideoSample(rx, value); }

void ProcessVideoSamples(ReceiverChain& rx, const float* values, size_t n) {
  for (size_t k = 0; k < n; ++k) VideoSample(rx, values[k]);
}

void StoreLine(VideoSync& sync, RxImage& image) {
  StoreLinePixels(image, sync.image_line, sync.RxLine.data());
  ++sync.image_line;
}

void EndFrame(ReceiverChain& rx, FrameEndCause cause) {
  rx.sync.image_line = 0;
  if (rx.hooks.frame_ended) rx.hooks.frame_ended(cause, rx.samples_seen);
}

}  // namespace morvane
