#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/app_state.h"
#include "common/peak_tracker.h"
#include "common/receiver_settings.h"
#include "common/rx_image.h"
#include "rx/fm_demodulator.h"
#include "rx/sync_picture.h"

namespace morvane {

// Why a received frame ended: the long sync line, or the sixtieth line end.
enum class FrameEndCause { sync, count };

// The calls a receiver makes at its frame ends. Each chain has its own, so
// two receivers in one process never hear each other; an empty one does
// nothing.
struct ReceiverHooks {
  // Invalidate the whole view without erasing, then paint it at once.
  std::function<void(WindowHandle view)> repaint_view;
  // Told of every frame end just before it happens, with the number (from
  // 0) of the sample it falls in.
  std::function<void(FrameEndCause cause, int64_t sample)> frame_ended;
};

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
void DemodulateSample(ReceiverChain& rx, AppState& app, int32_t s);

// DemodulateSample of each of n captured bytes less 128, in order. The
// picture stage sees every value in turn, so frame ends fall on the same
// samples; the demodulator and the peaks run ahead of it by at most
// kDemodBlock samples within the call and are exact when it returns.
void DemodulateSamples(ReceiverChain& rx, AppState& app, const uint8_t* bytes, size_t n);

// One discriminator value into sync recovery and the picture.
void ProcessVideoSample(ReceiverChain& rx, AppState& app, float value);
// ProcessVideoSample of each of n values, in order.
void ProcessVideoSamples(ReceiverChain& rx, AppState& app, const float* values, size_t n);
void StoreLine(VideoSync& sync, RxImage& image);
void EndFrame(ReceiverChain& rx, AppState& app);
// The repaint a frame end asks for, when a tick has allowed one since the
// last.
void RepaintIfDue(const ReceiverHooks& hooks, AppState& app);

}  // namespace morvane
