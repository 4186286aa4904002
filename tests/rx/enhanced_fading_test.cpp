// The enhanced receiver over two-path HF fading (ITU-R F.1487 profiles)
// through the SSB filter: the mean gray difference of the last 4 frames
// against its own clean decode, mean of 4 seeds, as the channel benchmark
// measures it; and frame sync kept.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "rx/receiver.h"
#include "support/channel_measure.h"
#include "support/channel_simulator.h"

namespace morvane {
namespace {

using testing::ChannelConditions;
using testing::Fading;

ChannelConditions Hf(Fading fading, double snr_db) {
  ChannelConditions c;
  c.fading = fading;
  c.snr_db = snr_db;
  c.ssb_filter = true;
  return c;
}

TEST(EnhancedFading, PicturesSurviveTwoPaths) {
  struct Case {
    const char* name;
    ChannelConditions channel;
    double most_gray;
    int average = 1;
  };
  for (const Case& c : std::vector<Case>{
           // Measured 4.23, 6.28, 6.69, 8.76 and 4.17 with the paths' gains
           // fitted over the last few lines and each slot smoothed by its
           // own noise (6.75, 8.35, 9.73, 13.24 and 5.75 with neither); each
           // bound a little above what was measured.
           {"good, 20 dB", Hf(testing::kFadingGood, 20.0), 4.5},
           {"moderate, 30 dB", Hf(testing::kFadingModerate, 30.0), 6.6},
           {"moderate, 20 dB", Hf(testing::kFadingModerate, 20.0), 7.0},
           {"poor, 20 dB", Hf(testing::kFadingPoor, 20.0), 9.1},
           {"moderate, 20 dB, 8 frames averaged", Hf(testing::kFadingModerate, 20.0), 4.5, 8},
           // Paths all but still, half a millisecond apart: the echo the
           // envelope's fit holds over the lines is equalised though it
           // lies between 5 and 6 samples (measured 2.26; 3.00 read
           // through the canceller).
           {"still, 0.5 ms, no noise", Hf({0.5, 1e-3}, INFINITY), 2.4},
           // The same profiles faded by the other model (measured 8.21,
           // 10.02, 9.29, 10.90, 16.43 and 9.42; 11.29, 11.98, 12.20, 14.55,
           // 19.05 and 11.32 with neither): the echo itself costs as much as
           // 20 dB of noise, and averaging keeps most of it. Good, 20 dB
           // measured 7.90 with slots deep in a fade read through the narrow
           // band.
           {"Jakes: good, 20 dB", Hf(testing::Jakes(testing::kFadingGood), 20.0), 8.2},
           {"Jakes: moderate, no noise", Hf(testing::Jakes(testing::kFadingModerate), INFINITY), 10.4},
           {"Jakes: moderate, 30 dB", Hf(testing::Jakes(testing::kFadingModerate), 30.0), 9.6},
           {"Jakes: moderate, 20 dB", Hf(testing::Jakes(testing::kFadingModerate), 20.0), 11.3},
           {"Jakes: poor, 20 dB", Hf(testing::Jakes(testing::kFadingPoor), 20.0), 17.0},
           {"Jakes: moderate, 20 dB, 8 frames averaged", Hf(testing::Jakes(testing::kFadingModerate), 20.0),
            9.8, 8},
       }) {
    SCOPED_TRACE(c.name);
    const testing::FadingScore score = testing::ScoreFading(ReceiverKind::enhanced, c.channel, 10, c.average);
    EXPECT_LE(score.gray_difference, c.most_gray);
    EXPECT_GE(score.frame_syncs, score.frames - 1);
  }
}

TEST(EnhancedFading, EchoCancellerLeavesAnEchoFreeSignalAsItWas) {
  // A picture without echo reads the same with the canceller on or off:
  // the fit finds no echo worth taking out (in noise, now and then a
  // weak one on a line).
  const std::vector<uint8_t> sent = testing::SentFrames({testing::RampsAndBars()}, 3);
  for (const auto& [snr, most] : std::vector<std::pair<double, double>>{{INFINITY, 0.02}, {20.0, 0.4}}) {
    SCOPED_TRACE(snr);
    ChannelConditions c;
    c.snr_db = snr;
    c.ssb_filter = true;
    const std::vector<uint8_t> bytes = testing::SimulateChannel(sent, c);
    RxImage pictures[2];
    for (bool on : {false, true}) {
      Receiver rx = MakeReceiver(ReceiverKind::enhanced, 1);
      rx.enhanced()->sync.cancel_echo = on;
      ReceiveSamples(rx, bytes.data(), bytes.size());
      pictures[on] = rx.rx_image();
    }
    EXPECT_LE(testing::GrayDifference(pictures[0], pictures[1]), most);
  }
}

TEST(EnhancedFading, FrameSyncIsKeptAtModerateFifteenDecibels) {
  // Once the first sync line is found, every frame has its own: a seed
  // whose first sync line lies in a fade starts with the second frame.
  const std::vector<uint8_t> sent = testing::SentFrames({testing::RampsAndBars()}, 10);
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    ChannelConditions c = Hf(testing::kFadingModerate, 15.0);
    c.seed = seed;
    const testing::Reception got =
        testing::Receive(ReceiverKind::enhanced, testing::SimulateChannel(sent, c));
    ASSERT_FALSE(got.sync_samples.empty());
    const int64_t first = got.sync_samples.front();
    EXPECT_LT(first, 2 * kFrameSamples);
    const int64_t end = 10 * kFrameSamples;
    const int after_first = static_cast<int>((end - first + kFrameSamples / 2) / kFrameSamples);
    EXPECT_EQ(testing::FrameSyncs(got, end), after_first);
  }
}

}  // namespace
}  // namespace morvane
