#pragma once
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/audio_format.h"
#include "rx/receiver.h"
#include "support/channel_simulator.h"
#include "support/test_picture.h"
#include "tx/frame_modulator.h"

namespace morvane::testing {

// Frames of a picture back to back as the transmitter sends them, then
// the silence that lets either receiver decide the last line.
inline std::vector<uint8_t> SentFrames(const std::vector<TxFrame>& pictures, int frames) {
  FrameModulator mod;
  const std::atomic<bool> test_pattern{false};
  std::vector<uint8_t> block(kTxBlockBytes), bytes;
  for (int f = 0; f < frames; ++f) {
    ModulateFrame(mod, pictures[f % pictures.size()], test_pattern, block.data());
    bytes.insert(bytes.end(), block.begin(), block.begin() + kFrameSamples);
  }
  bytes.insert(bytes.end(), static_cast<size_t>(TailSamples(ReceiverKind::enhanced)), kSilenceByte);
  return bytes;
}

struct Reception {
  std::vector<RxImage> frame_pictures;  // at every frame end
  std::vector<int64_t> sync_samples;    // of the frame ends at a sync line
  std::vector<int64_t> count_samples;   // of the frame ends after 60 lines
};

// Whether the enhanced receiver measured has its echo canceller on (as
// in the program unless changed).
inline bool& EchoCancellerOn() {
  static bool on = kCancelEchoByDefault;
  return on;
}
inline Receiver MakeMeasured(ReceiverKind kind, int average) {
  Receiver rx = MakeReceiver(kind, average);
  if (rx.enhanced()) rx.enhanced()->sync.cancel_echo = EchoCancellerOn();
  return rx;
}

inline Reception Receive(ReceiverKind kind, const std::vector<uint8_t>& bytes, int average = 1,
                         const ReceiverSettings& settings = {}) {
  Receiver rx = MakeMeasured(kind, average);
  rx.settings() = settings;
  Reception got;
  rx.hooks().frame_ended = [&](FrameEndCause cause, int64_t sample) {
    got.frame_pictures.push_back(rx.rx_image());
    (cause == FrameEndCause::sync ? got.sync_samples : got.count_samples).push_back(sample);
  };
  ReceiveSamples(rx, bytes.data(), bytes.size());
  return got;
}

// Mean absolute gray difference over the picture's part of RxImage
// (columns 15..144, every row).
inline double GrayDifference(const RxImage& a, const RxImage& b) {
  double sum = 0.0;
  int count = 0;
  for (int row = 0; row < RxImage::kHeight; ++row)
    for (int column = 15; column < 145; ++column, ++count) {
      const int at = row * RxImage::kRowBytes + 3 * column;
      sum += std::abs(static_cast<int>(a.bytes[at]) - static_cast<int>(b.bytes[at]));
    }
  return sum / count;
}

// Frame syncs: frame ends at a sync line at least 6000 samples apart,
// before `end` (where the signal stops and its last tone dies away).
inline int FrameSyncs(const Reception& got, int64_t end) {
  int syncs = 0;
  int64_t last = -100000;
  for (int64_t sample : got.sync_samples) {
    if (sample - last >= 6000 && sample < end) ++syncs;
    last = sample;
  }
  return syncs;
}

struct ChannelScore {
  double gray_difference = 0.0;  // of the last frame against the clean decode
  int frame_syncs = 0;
  int frames = 0;
};

// A receiver over a channel: the last received frame against the same
// receiver's decode of the clean signal.
inline ChannelScore ScoreChannel(ReceiverKind kind, const ChannelConditions& conditions,
                                 int frames = 6, int average = 1,
                                 const std::vector<TxFrame>& pictures = {RampsAndBars()}) {
  const std::vector<uint8_t> sent = SentFrames(pictures, frames);
  const Reception clean = Receive(kind, sent, average);
  const Reception got = Receive(kind, SimulateChannel(sent, conditions), average);
  ChannelScore score;
  score.frames = frames;
  score.frame_syncs = FrameSyncs(
      got, static_cast<int64_t>(frames * kFrameSamples * (1.0 + conditions.clock_ppm * 1e-6)));
  if (!clean.frame_pictures.empty() && !got.frame_pictures.empty())
    score.gray_difference = GrayDifference(clean.frame_pictures.back(), got.frame_pictures.back());
  else
    score.gray_difference = 255.0;
  return score;
}

// A receiver over a fading channel: the mean over `seeds` seeds (1, 2,
// ...) of the mean gray difference of the pictures at the last `scored`
// frame ends after 60 lines, each against the same receiver's decode of the
// clean signal; and the frame syncs found, over all seeds.
struct FadingScore {
  double gray_difference = 0.0;
  int frame_syncs = 0;
  int frames = 0;
};
inline FadingScore ScoreFading(ReceiverKind kind, ChannelConditions conditions, int frames = 10,
                               int average = 1, int seeds = 4, int scored = 4,
                               const std::vector<TxFrame>& pictures = {RampsAndBars()}) {
  const std::vector<uint8_t> sent = SentFrames(pictures, frames);
  const RxImage clean = Receive(kind, sent, average).frame_pictures.back();
  FadingScore score;
  for (int seed = 1; seed <= seeds; ++seed) {
    conditions.seed = static_cast<uint64_t>(seed);
    Receiver rx = MakeMeasured(kind, average);
    std::vector<RxImage> at_count;
    Reception got;
    rx.hooks().frame_ended = [&](FrameEndCause cause, int64_t sample) {
      if (cause == FrameEndCause::count) at_count.push_back(rx.rx_image());
      (cause == FrameEndCause::sync ? got.sync_samples : got.count_samples).push_back(sample);
    };
    const std::vector<uint8_t> bytes = SimulateChannel(sent, conditions);
    ReceiveSamples(rx, bytes.data(), bytes.size());
    double sum = 0.0;
    const int n = std::min<int>(scored, static_cast<int>(at_count.size()));
    for (int k = 0; k < n; ++k) sum += GrayDifference(at_count[at_count.size() - 1 - k], clean);
    score.gray_difference += (n > 0 ? sum / n : 255.0) / seeds;
    score.frame_syncs += FrameSyncs(got, static_cast<int64_t>(frames) * kFrameSamples);
    score.frames += frames;
  }
  return score;
}

}  // namespace morvane::testing
