#pragma once
#include <cstddef>
#include <cstdint>

#include "common/peak_tracker.h"
#include "common/receiver_settings.h"
#include "common/rx_image.h"
#include "rx/fm_demodulator.h"
#include "rx/receiver_hooks.h"
#include "rx/sync_picture.h"

namespace morvane {

// Everything behind DemodulateSample: the program holds one, a test makes
// a fresh one.
struct ReceiverChain {
  FmDemodulator demod;
  PeakTracker peak_tracker;
  VideoSync sync;
  RxImage rx_image;
  ReceiverSettings settings;
  ReceiverHooks hooks;
  // Samples the picture stage has taken since the chain was made; while
  // one is processed, its own number.
  int64_t samples_seen = 0;
};

// One received sample (the captured byte minus 128) through the whole chain.
void DemodulateSample(ReceiverChain& rx, int32_t s);

// DemodulateSample of each of n captured bytes less 128, in order. The
// picture stage sees every value in turn, so frame ends fall on the same
// samples; the demodulator and the peaks run ahead of it by at most
// kDemodBlock samples within the call and are exact when it returns.
void DemodulateSamples(ReceiverChain& rx, const uint8_t* bytes, size_t n);

// One discriminator value into sync recovery and the picture.
void ProcessVideoSample(ReceiverChain& rx, float value);
// ProcessVideoSample of each of n values, in order.
void ProcessVideoSamples(ReceiverChain& rx, const float* values, size_t n);
// RxLine into RxImage at image_line, which moves on (also past the
// picture, storing nothing there).
void StoreLine(VideoSync& sync, RxImage& image);
// image_line back to 0, and the frame end reported at the sample in hand.
void EndFrame(ReceiverChain& rx, FrameEndCause cause);

}  // namespace morvane
