// The enhanced receiver's timing: porches that count on ordinary pictures,
// a lateness that cannot wander, recovery from gaps and steady tones, and
// frame ends in sample order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "rx/receiver.h"
#include "support/channel_measure.h"
#include "support/channel_simulator.h"
#include "support/test_picture.h"
#include "tx/frame_modulator.h"

namespace morvane {
namespace {

using testing::GrayDifference;
using testing::Receive;
using testing::SentFrames;

// A photograph (ImageMagick's rose, 80x60 gray).
TxFrame Rose() {
  std::ifstream file(MORVANE_TEST_DATA "/rose.pgm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0, most = 0;
  file >> magic >> width >> height >> most;
  file.get();
  TxFrame picture;
  EXPECT_EQ(magic, "P5");
  EXPECT_EQ(width, kTxColumns);
  EXPECT_EQ(height, kTxRows);
  for (int row = 0; row < kTxRows; ++row)
    for (int column = 0; column < kTxColumns; ++column)
      picture.at(row, column) = static_cast<uint8_t>(file.get());
  EXPECT_TRUE(file.good());
  return picture;
}

TxFrame Flat(uint8_t gray) {
  TxFrame picture;
  for (int row = 0; row < kTxRows; ++row)
    for (int column = 0; column < kTxColumns; ++column) picture.at(row, column) = gray;
  return picture;
}

// Porches that timed the line, per frame, at each sync line.
std::vector<int> PorchesUsed(const std::vector<uint8_t>& bytes) {
  Receiver rx = MakeReceiver(ReceiverKind::enhanced);
  std::vector<int> used;
  rx.hooks().frame_ended = [&](FrameEndCause cause, int64_t) {
    if (cause == FrameEndCause::sync) used.push_back(rx.enhanced()->sync.porches_used_last_frame);
  };
  ReceiveSamples(rx, bytes.data(), bytes.size());
  return used;
}

TEST(EnhancedTiming, PorchesTimeTheLinesOnOrdinaryPictures) {
  // Every porch but the one after the sync line (which has sync tone
  // before it, so no edge) has its two edges on any picture.
  for (auto [name, picture] : std::vector<std::pair<const char*, TxFrame>>{
           {"ramps and bars", testing::RampsAndBars()}, {"photograph", Rose()},
           {"gray", Flat(128)}, {"white", Flat(255)}, {"black", Flat(0)}}) {
    const std::vector<int> used = PorchesUsed(SentFrames({picture}, 6));
    ASSERT_EQ(used.size(), 6u) << name;
    // (The first sync line ends no frame the porches timed.)
    for (size_t frame = 1; frame < used.size(); ++frame) EXPECT_GE(used[frame], 50) << name;
  }
}

// Frames of a picture, modulated one by one, fed straight to a receiver:
// the picture at the last frame end.
RxImage LongDecode(const TxFrame& picture, int frames, int average = 1) {
  Receiver rx = MakeReceiver(ReceiverKind::enhanced, average);
  RxImage last;
  rx.hooks().frame_ended = [&](FrameEndCause, int64_t) { last = rx.rx_image(); };
  FrameModulator mod;
  const std::atomic<bool> test_pattern{false};
  std::vector<uint8_t> block(kTxBlockBytes);
  for (int f = 0; f < frames; ++f) {
    ModulateFrame(mod, picture, test_pattern, block.data());
    ReceiveSamples(rx, block.data(), kFrameSamples);
  }
  const std::vector<uint8_t> tail(static_cast<size_t>(TailSamples(ReceiverKind::enhanced)), kSilenceByte);
  ReceiveSamples(rx, tail.data(), tail.size());
  return last;
}

TEST(EnhancedTiming, ALongDecodeEndsAsAShortOne) {
  // Nothing the loop learns walks away over 5000 frames (11 hours).
  for (auto [name, picture] : std::vector<std::pair<const char*, TxFrame>>{
           {"ramps and bars", testing::RampsAndBars()}, {"photograph", Rose()}}) {
    EXPECT_LE(GrayDifference(LongDecode(picture, 10), LongDecode(picture, 5000)), 0.2) << name;
  }
}

// Sync tone lines, phase-continuous with the frames before.
void AppendSyncTone(FrameModulator& mod, std::vector<uint8_t>& bytes, int lines) {
  std::vector<uint8_t> line(kLineSamples);
  for (int k = 0; k < lines; ++k) {
    mod.cursor = line.data();
    ModulateSyncLine(mod);
    bytes.insert(bytes.end(), line.begin(), line.end());
  }
}
void AppendFrames(FrameModulator& mod, std::vector<uint8_t>& bytes, const TxFrame& picture, int frames) {
  const std::atomic<bool> test_pattern{false};
  std::vector<uint8_t> block(kTxBlockBytes);
  for (int f = 0; f < frames; ++f) {
    ModulateFrame(mod, picture, test_pattern, block.data());
    bytes.insert(bytes.end(), block.begin(), block.begin() + kFrameSamples);
  }
}

struct Ends {
  std::vector<std::pair<FrameEndCause, int64_t>> ends;
  std::vector<RxImage> pictures;
};
Ends ReceiveAll(const std::vector<uint8_t>& bytes, int average = 1) {
  Receiver rx = MakeReceiver(ReceiverKind::enhanced, average);
  Ends got;
  rx.hooks().frame_ended = [&](FrameEndCause cause, int64_t sample) {
    got.ends.push_back({cause, sample});
    got.pictures.push_back(rx.rx_image());
  };
  ReceiveSamples(rx, bytes.data(), bytes.size());
  const std::vector<uint8_t> tail(static_cast<size_t>(TailSamples(ReceiverKind::enhanced)), kSilenceByte);
  ReceiveSamples(rx, tail.data(), tail.size());
  return got;
}

// Mean gray difference over the picture's first `columns` columns.
double LeftEdgeDifference(const RxImage& a, const RxImage& b, int columns) {
  double sum = 0.0;
  for (int row = 0; row < RxImage::kHeight; ++row)
    for (int column = 15; column < 15 + columns; ++column) {
      const int at = row * RxImage::kRowBytes + 3 * column;
      sum += std::abs(static_cast<int>(a.bytes[at]) - static_cast<int>(b.bytes[at]));
    }
  return sum / (RxImage::kHeight * columns);
}

// Every picture at a frame end from `from` on against the clean one.
void ExpectCleanFrom(const Ends& got, int64_t from, const RxImage& clean) {
  int checked = 0;
  for (size_t k = 0; k < got.ends.size(); ++k) {
    if (got.ends[k].second < from) continue;
    ++checked;
    EXPECT_LE(GrayDifference(got.pictures[k], clean), 2.0) << "frame end at " << got.ends[k].second;
    EXPECT_LE(LeftEdgeDifference(got.pictures[k], clean, 12), 4.0) << "frame end at " << got.ends[k].second;
  }
  EXPECT_GE(checked, 4);
}

TEST(EnhancedTiming, TheLinesAreBackWithinTwoFramesOfAGap) {
  // Samples lost (as a capture overrun loses them) in the middle of the
  // fifth frame: the picture is as clean as ever two frames on.
  const TxFrame picture = testing::RampsAndBars();
  for (int average : {1, 8}) {
    const RxImage clean = LongDecode(picture, 10, average);
    for (int gap : {500, 5000, 131, 7919}) {
      SCOPED_TRACE("a gap of " + std::to_string(gap) + ", average " + std::to_string(average));
      FrameModulator mod;
      std::vector<uint8_t> bytes;
      AppendFrames(mod, bytes, picture, 10);
      const int64_t at = 4 * kFrameSamples + 3000;
      bytes.erase(bytes.begin() + at, bytes.begin() + at + gap);
      ExpectCleanFrom(ReceiveAll(bytes, average), at + 2 * kFrameSamples, clean);
    }
  }
}

TEST(EnhancedTiming, ASteadySyncToneEndsFewFramesAndLeavesNoShift) {
  // Five seconds of the sync tone between pictures: a frame end at most
  // every 6000 samples during it, and the picture after it where it was.
  const TxFrame picture = testing::RampsAndBars();
  for (int average : {1, 8}) {
    SCOPED_TRACE("average " + std::to_string(average));
    const RxImage clean = LongDecode(picture, 10, average);
    FrameModulator mod;
    std::vector<uint8_t> bytes;
    AppendFrames(mod, bytes, picture, 3);
    const int64_t from = static_cast<int64_t>(bytes.size());
    AppendSyncTone(mod, bytes, 5 * kSampleRate / kLineSamples);
    const int64_t to = static_cast<int64_t>(bytes.size());
    AppendFrames(mod, bytes, picture, 6);
    const Ends got = ReceiveAll(bytes, average);
    int during = 0;
    for (const auto& [cause, sample] : got.ends) during += sample >= from && sample < to;
    EXPECT_LE(during, (to - from + 5999) / 6000);
    ExpectCleanFrom(got, to + 2 * kFrameSamples, clean);
  }
}

TEST(EnhancedTiming, FrameEndsComeInSampleOrder) {
  // Random pictures over random channels, with gaps cut and sync tone put
  // in: whatever the input, no frame end carries an earlier sample than
  // the one before it.
  std::mt19937 random(16);
  int out_of_order_inputs = 0;
  for (int trial = 0; trial < 150; ++trial) {
    std::uniform_int_distribution<int> gray(0, 255);
    TxFrame picture;
    const int kind = trial % 3;
    for (int row = 0; row < kTxRows; ++row)
      for (int column = 0; column < kTxColumns; ++column)
        picture.at(row, column) = static_cast<uint8_t>(
            kind == 0 ? gray(random) : (kind == 1 ? (row * 37) ^ column : (column < 40 ? 0 : 255)));
    FrameModulator mod;
    std::vector<uint8_t> bytes;
    const int frames = 2 + trial % 4;
    AppendFrames(mod, bytes, picture, frames);
    if (trial % 5 == 1) AppendSyncTone(mod, bytes, 20 + trial % 40);
    if (trial % 5 == 2) AppendFrames(mod, bytes, picture, 1);
    if (trial % 4 == 3) {
      std::uniform_int_distribution<size_t> where(0, bytes.size() - 6000);
      const size_t at = where(random);
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + 1 + trial * 37 % 5000));
    }
    testing::ChannelConditions channel;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    channel.snr_db = trial % 2 ? INFINITY : 5.0 + 30.0 * unit(random);
    channel.clock_ppm = (unit(random) - 0.5) * (trial % 3 == 0 ? 10000.0 : 2000.0);
    channel.offset_hz = (unit(random) - 0.5) * 300.0;
    channel.seed = static_cast<uint64_t>(trial) + 1;
    const Ends got = ReceiveAll(testing::SimulateChannel(bytes, channel));
    bool in_order = true;
    for (size_t k = 1; k < got.ends.size(); ++k) in_order = in_order && got.ends[k].second >= got.ends[k - 1].second;
    out_of_order_inputs += !in_order;
  }
  EXPECT_EQ(out_of_order_inputs, 0);
}

}  // namespace
}  // namespace morvane
