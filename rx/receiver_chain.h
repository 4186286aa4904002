#pragma once
#include <cstdint>

#include "common/app_state.h"
#include "common/peak_tracker.h"
#include "common/receiver_settings.h"
#include "common/rx_image.h"
#include "rx/fm_demodulator.h"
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
};

// One received sample (the captured byte minus 128) through the whole chain.
void DemodulateSample(ReceiverChain& rx, AppState& app, int32_t s);

// One discriminator value into sync recovery and the picture.
void ProcessVideoSample(ReceiverChain& rx, AppState& app, float value);
void StoreLine(VideoSync& sync, RxImage& image);
void EndFrame(VideoSync& sync, AppState& app);

}  // namespace morvane
