// The enhanced receiver: the exact receiver's outputs on a clean signal,
// and pictures that survive noise, mistuning and clock error on the
// simulated channel (seeded, so every figure here is the same each run).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rx/receiver.h"
#include "support/channel_measure.h"
#include "support/channel_simulator.h"
#include "support/test_picture.h"

namespace morvane {
namespace {

using testing::ChannelConditions;
using testing::ChannelScore;
using testing::GrayDifference;
using testing::Receive;
using testing::ScoreChannel;
using testing::SentFrames;

// Ramps and flat bars: nothing finer than a few pixels, which the two
// receivers' filters would each blur their own way.
TxFrame RampsAndFlats() {
  TxFrame picture;
  for (int row = 0; row < kTxRows; ++row)
    for (int column = 0; column < kTxColumns; ++column)
      picture.at(row, column) = static_cast<uint8_t>(
          row < 30 ? 3 * column : ((column / 16 + row / 15) % 2 ? 230 : 25));
  return picture;
}

// First sample of pixel slot k within a picture line.
int SlotStart(int k) { return kSlotStart[k]; }

TEST(EnhancedReceiver, SettingsMeanWhatTheyMeanToTheExactReceiver) {
  // Eight bars from black to white, brightest at the top left; inside
  // each bar both receivers give the same gray, whatever the settings
  // (within the range where the exact receiver still finds sync).
  TxFrame bars;
  for (int row = 0; row < kTxRows; ++row)
    for (int column = 0; column < kTxColumns; ++column)
      bars.at(row, column) = static_cast<uint8_t>(255 - 36 * (column / 10) + (row < 30 ? 0 : -3));
  const std::vector<uint8_t> sent = SentFrames({bars}, 4);
  for (const ReceiverSettings settings :
       {ReceiverSettings{}, ReceiverSettings{400, 140, 10.0f}, ReceiverSettings{300, 100, 10.0f}}) {
    SCOPED_TRACE(std::to_string(settings.contrast) + "/" + std::to_string(settings.brightness));
    // The pictures at the last frame end.
    std::vector<RxImage> last;
    for (ReceiverKind kind : {ReceiverKind::exact, ReceiverKind::enhanced})
      last.push_back(Receive(kind, sent, 1, settings).frame_pictures.back());
    for (int bar = 1; bar < 8; ++bar) {
      for (int half : {0, 1}) {
        double mean[2] = {0, 0};
        int count = 0;
        for (int row = 4 + 58 * half; row < 58 + 58 * half; ++row) {
          for (int j = SlotStart(10 * bar + 3); j < SlotStart(10 * bar + 7); ++j, ++count) {
            for (int r : {0, 1}) mean[r] += last[r].bytes[row * RxImage::kRowBytes + 3 * (15 + j)];
          }
        }
        EXPECT_NEAR(mean[0] / count, mean[1] / count, 2.0) << "bar " << bar << " half " << half;
      }
    }
  }
}

TEST(EnhancedReceiver, FrameEndsFallWhereTheExactReceiverHasThem) {
  for (const TxFrame& picture : {RampsAndFlats(), testing::RampsAndBars(), TxFrame{}}) {
    const std::vector<uint8_t> sent = SentFrames({picture}, 5);
    const testing::Reception exact = Receive(ReceiverKind::exact, sent);
    const testing::Reception enhanced = Receive(ReceiverKind::enhanced, sent);
    // The exact receiver also takes the dying tone after the last frame
    // for a sync line; up to there the two lists agree.
    auto before = [](std::vector<int64_t> samples, int64_t end) {
      std::erase_if(samples, [end](int64_t s) { return s > end; });
      return samples;
    };
    const int64_t end = 5 * kFrameSamples;
    for (auto [mine, theirs] :
         {std::pair{before(enhanced.sync_samples, end), before(exact.sync_samples, end)},
          std::pair{before(enhanced.count_samples, end + 40),
                    before(exact.count_samples, end + 40)}}) {
      ASSERT_EQ(mine.size(), theirs.size());
      // The exact receiver's line phase settles within three frames.
      for (size_t k = 3; k < mine.size(); ++k) EXPECT_NEAR(mine[k], theirs[k], 4) << k;
    }
  }
}

// Both receivers report every line end once the line is in the picture:
// lines 0..59 in turn, the sixtieth on the sample of the frame's count
// end, everything in sample order; on a clean signal the enhanced line
// ends fall where the exact receiver's do.
TEST(EnhancedReceiver, LineEndsComeInOrderWithTheFrameEnds) {
  const std::vector<uint8_t> bytes = SentFrames({RampsAndFlats()}, 6);
  struct End {
    int64_t sample;
    int32_t line;  // -1 a frame end at a sync line, -2 one after 60 lines
  };
  std::vector<End> ends[2];
  for (ReceiverKind kind : {ReceiverKind::exact, ReceiverKind::enhanced}) {
    SCOPED_TRACE(ReceiverKindName(kind));
    std::vector<End>& got = ends[static_cast<int>(kind)];
    Receiver rx = MakeReceiver(kind);
    rx.hooks().line_ended = [&](int32_t line, int64_t sample) { got.push_back({sample, line}); };
    rx.hooks().frame_ended = [&](FrameEndCause cause, int64_t sample) {
      got.push_back({sample, cause == FrameEndCause::sync ? -1 : -2});
    };
    ReceiveSamples(rx, bytes.data(), bytes.size());
    int32_t next = -1;  // the line expected next, once a frame has ended
    int lines = 0;
    for (size_t k = 0; k < got.size(); ++k) {
      if (k > 0) {
        ASSERT_GE(got[k].sample, got[k - 1].sample) << "event " << k;
      }
      if (got[k].line == -1) {
        next = 0;
      } else if (got[k].line == -2) {
        if (k > 0 && next != -1) {
          ASSERT_EQ(got[k - 1].line, kRxLines - 1) << "event " << k;
          ASSERT_EQ(got[k - 1].sample, got[k].sample) << "event " << k;
        }
        next = 0;
      } else {
        ++lines;
        if (next >= 0) {
          ASSERT_EQ(got[k].line, next) << "event " << k;
        }
        next = got[k].line + 1;
      }
    }
    EXPECT_GE(lines, 5 * kRxLines);
  }
  // Settled (from the third frame on), line for line within a few samples.
  auto settled = [](const std::vector<End>& all) {
    std::vector<End> lines;
    for (const End& e : all)
      if (e.line >= 0 && e.sample >= 2 * kFrameSamples && e.sample < 6 * kFrameSamples)
        lines.push_back(e);
    return lines;
  };
  const std::vector<End> exact = settled(ends[0]), enhanced = settled(ends[1]);
  ASSERT_EQ(enhanced.size(), exact.size());
  for (size_t k = 0; k < exact.size(); ++k) {
    EXPECT_EQ(enhanced[k].line, exact[k].line) << k;
    EXPECT_NEAR(enhanced[k].sample, exact[k].sample, 3) << k;
  }
}

TEST(EnhancedReceiver, PeaksAreTheExactReceivers) {
  ChannelConditions conditions;
  conditions.snr_db = 10.0;
  const std::vector<uint8_t> bytes =
      testing::SimulateChannel(SentFrames({testing::RampsAndBars()}, 2), conditions);
  Receiver exact = MakeReceiver(ReceiverKind::exact);
  Receiver enhanced = MakeReceiver(ReceiverKind::enhanced);
  for (size_t start = 0; start < bytes.size(); start += 1000) {
    const size_t n = std::min<size_t>(1000, bytes.size() - start);
    ReceiveSamples(exact, bytes.data() + start, n);
    ReceiveSamples(enhanced, bytes.data() + start, n);
    ASSERT_EQ(std::bit_cast<uint64_t>(exact.peak_tracker()),
              std::bit_cast<uint64_t>(enhanced.peak_tracker()));
  }
}

TEST(EnhancedReceiver, HowTheBytesArriveChangesNothing) {
  // Mistuned in noise; two faded paths at 20 dB, where the echo's fit,
  // the equaliser and the canceller all run; and two still paths over
  // many frames, where a run of the mixer handed over in pieces once
  // turned a pixel a level.
  ChannelConditions mistuned;
  mistuned.snr_db = 15.0;
  mistuned.offset_hz = 70.0;
  ChannelConditions faded;
  faded.snr_db = 20.0;
  faded.fading = testing::kFadingModerate;
  faded.ssb_filter = true;
  ChannelConditions still;
  still.fading = {1.0, 1e-3};
  still.ssb_filter = true;
  const std::pair<ChannelConditions, int> cases[] = {{mistuned, 3}, {faded, 3}, {still, 16}};
  for (const auto& [conditions, frames] : cases) {
    SCOPED_TRACE(conditions.snr_db);
    const std::vector<uint8_t> bytes =
        testing::SimulateChannel(SentFrames({testing::RampsAndBars()}, frames), conditions);
    const testing::Reception whole = Receive(ReceiverKind::enhanced, bytes);

    Receiver rx = MakeReceiver(ReceiverKind::enhanced);
    testing::Reception pieces;
    rx.hooks().frame_ended = [&](FrameEndCause cause, int64_t sample) {
      pieces.frame_pictures.push_back(rx.rx_image());
      (cause == FrameEndCause::sync ? pieces.sync_samples : pieces.count_samples).push_back(sample);
    };
    for (size_t start = 0, n = 1; start < bytes.size(); start += n, n = n % 700 + 37)
      ReceiveSamples(rx, bytes.data() + start, std::min(n, bytes.size() - start));
    EXPECT_EQ(pieces.sync_samples, whole.sync_samples);
    EXPECT_EQ(pieces.count_samples, whole.count_samples);
    EXPECT_TRUE(pieces.frame_pictures == whole.frame_pictures);
  }
}

// Points of the channel table kept as checks: the last frame's mean gray
// difference from the clean decode, and every frame synced.
struct ChannelCase {
  const char* name;
  ChannelConditions conditions;
  double most_gray;
  int average = 1;
  int frames = 6;
};

ChannelConditions Channel(double snr_db, double offset_hz = 0.0, double clock_ppm = 0.0) {
  ChannelConditions c;
  c.snr_db = snr_db;
  c.offset_hz = offset_hz;
  c.clock_ppm = clock_ppm;
  return c;
}

TEST(EnhancedReceiver, PicturesSurviveTheChannel) {
  const double clean = INFINITY;
  ChannelConditions drifting = Channel(clean, -60.0);
  drifting.drift_hz_per_s = 4.0;  // -60 Hz to -28 Hz over the eight seconds
  ChannelConditions quiet = Channel(20.0);
  quiet.level = 0.08;  // a tenth of a volt of swing: +-8 steps of the byte
  ChannelConditions fading = Channel(20.0);
  fading.level_change_at = 3 * kFrameSamples + 4000;
  fading.level_after = 0.3;
  for (const ChannelCase& c : std::vector<ChannelCase>{
           {"20 dB", Channel(20.0), 6.0},
           {"15 dB", Channel(15.0), 12.0},
           {"10 dB", Channel(10.0), 20.0},
           {"+100 Hz", Channel(clean, 100.0), 5.0},
           {"-100 Hz", Channel(clean, -100.0), 5.0},
           {"+150 Hz", Channel(clean, 150.0), 5.0},
           {"-150 Hz", Channel(clean, -150.0), 5.0},
           {"+200 Hz", Channel(clean, 200.0), 5.0},
           {"-200 Hz", Channel(clean, -200.0), 5.0},
           {"+1000 ppm", Channel(clean, 0.0, 1000.0), 3.0},
           {"-1000 ppm", Channel(clean, 0.0, -1000.0), 3.0},
           {"15 dB, +50 Hz, +100 ppm", Channel(15.0, 50.0, 100.0), 12.0},
           {"drift of 15 Hz a second", drifting, 3.0, 1, 11},
           {"20 dB at a low level", quiet, 8.0},
           {"20 dB, the level falling", fading, 8.0},
           {"10 dB, 8 frames averaged", Channel(10.0), 10.0, 8, 12},
       }) {
    SCOPED_TRACE(c.name);
    const ChannelScore score =
        ScoreChannel(ReceiverKind::enhanced, c.conditions, c.frames, c.average);
    EXPECT_LT(score.gray_difference, c.most_gray);
    EXPECT_EQ(score.frame_syncs, score.frames);
  }
}

TEST(EnhancedReceiver, AveragingDoesNotSmearAMovingPicture) {
  TxFrame checks;
  for (int row = 0; row < kTxRows; ++row)
    for (int column = 0; column < kTxColumns; ++column)
      checks.at(row, column) = (row / 10 + column / 10) % 2 ? 230 : 20;
  const ChannelConditions channel = Channel(20.0);
  // Each frame another picture: each starts the average afresh, so the
  // last is as good as a single frame.
  const double single =
      ScoreChannel(ReceiverKind::enhanced, channel, 8, 1, {testing::RampsAndBars(), checks})
          .gray_difference;
  const double averaged =
      ScoreChannel(ReceiverKind::enhanced, channel, 8, 8, {testing::RampsAndBars(), checks})
          .gray_difference;
  EXPECT_LT(averaged, single + 1.0);
  // A still picture gains.
  const double still = ScoreChannel(ReceiverKind::enhanced, channel, 8, 8).gray_difference;
  EXPECT_LT(still, 0.6 * single);
}

TEST(EnhancedReceiver, LostPorchesDoNotMoveTheLines) {
  std::vector<uint8_t> sent = SentFrames({RampsAndFlats()}, 4);
  const testing::Reception clean = Receive(ReceiverKind::enhanced, sent);
  // In the last frame, lines 10..30 lose their porches to silence.
  for (int line = 10; line <= 30; ++line)
    for (int i = 0; i < 5; ++i) sent[3 * kFrameSamples + line * kLineSamples + i] = kSilenceByte;
  const testing::Reception hurt = Receive(ReceiverKind::enhanced, sent);
  ASSERT_EQ(hurt.count_samples, clean.count_samples);
  // Lines after the gap are where they were.
  const RxImage& a = clean.frame_pictures.back();
  const RxImage& b = hurt.frame_pictures.back();
  double difference = 0.0;
  for (int row = 2 * 32; row < 120; ++row)
    for (int column = 15; column < 145; ++column) {
      const int at = row * RxImage::kRowBytes + 3 * column;
      difference += std::abs(a.bytes[at] - b.bytes[at]);
    }
  EXPECT_LT(difference / ((120 - 64) * 130), 1.0);
}

TEST(EnhancedReceiver, WithoutASignalLinesAndFramesRunOnAsInTheExactReceiver) {
  // Silence, then noise at full scale: no sync is found, and a frame ends
  // every 60 lines all the same.
  std::vector<uint8_t> bytes(3 * kFrameSamples, kSilenceByte);
  ChannelConditions noise;
  noise.snr_db = -60.0;
  const std::vector<uint8_t> noisy =
      testing::SimulateChannel(std::vector<uint8_t>(6 * kFrameSamples, kSilenceByte + 1), noise);
  bytes.insert(bytes.end(), noisy.begin(), noisy.end());
  const testing::Reception got = Receive(ReceiverKind::enhanced, bytes);
  EXPECT_TRUE(got.sync_samples.empty());
  ASSERT_GE(got.count_samples.size(), 8u);
  // (The first sample ends a frame of its own, as in the exact receiver.)
  EXPECT_EQ(got.count_samples[0], 0);
  for (size_t k = 2; k < got.count_samples.size(); ++k)
    EXPECT_EQ(got.count_samples[k] - got.count_samples[k - 1], kFrameSamples);
}

TEST(EnhancedReceiver, LocksOntoASignalThatStartsMidFrameAndMistuned) {
  ChannelConditions c = Channel(15.0, 180.0);
  std::vector<uint8_t> sent = SentFrames({testing::RampsAndBars()}, 6);
  sent.erase(sent.begin(), sent.begin() + 3000);
  const std::vector<uint8_t> received = testing::SimulateChannel(sent, c);
  const testing::Reception got = Receive(ReceiverKind::enhanced, received);
  // Every one of the five whole frames that follow is synced.
  EXPECT_EQ(testing::FrameSyncs(got, static_cast<int64_t>(sent.size())), 5);
}

}  // namespace
}  // namespace morvane
