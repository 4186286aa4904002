#pragma once
#include <cstddef>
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

// DemodulateSample of each of n captured bytes less 128, in order. The
// picture stage sees every value in turn, so frame ends fall on the same
// samples; the demodulator and the peaks run ahead of it by at most
// kDemodBlock samples within the call and are exact when it returns.
// A sample counter, if given, goes up by one after each sample, so that a
// frame-end hook reads the number of the sample it fires on.
void DemodulateSamples(ReceiverChain& rx, AppState& app, const uint8_t* bytes, size_t n,
                       int64_t* sample_counter = nullptr);

// One discriminator value into sync recovery and the picture.
void ProcessVideoSample(ReceiverChain& rx, AppState& app, float value);
// ProcessVideoSample of each of n values, in order, counting them as
// DemodulateSamples does.
void ProcessVideoSamples(ReceiverChain& rx, AppState& app, const float* values, size_t n,
                         int64_t* sample_counter);
void StoreLine(VideoSync& sync, RxImage& image);
void EndFrame(VideoSync& sync, AppState& app);

}  // namespace morvane
