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
           // Measured 4.22, 6.06, 6.44, 8.22 and 4.04 with the paths' gains
           // fitted over the last few lines, near-equal paths read through
           // both, and each slot smoothed by its own noise (6.75, 8.35, 9.73,
           // 13.24 and 5.75 with none of them); each bound a little above
           // what was measured.
           {"good, 20 dB", Hf(testing::kFadingGood, 20.0), 4.5},
           {"moderate, 30 dB", Hf(testing::kFadingModerate, 30.0), 6.4},
           {"moderate, 20 dB", Hf(testing::kFadingModerate, 20.0), 6.8},
           {"poor, 20 dB", Hf(testing::kFadingPoor, 20.0), 8.6},
           {"moderate, 20 dB, 8 frames averaged", Hf(testing::kFadingModerate, 20.0), 4.4, 8},
           // Paths all but still, half a millisecond apart: the echo the
           // envelope's fit holds over the lines is equalised though it
           // lies between 5 and 6 samples (measured 2.16; 3.00 read
           // through the canceller).
           {"still, 0.5 ms, no noise", Hf({0.5, 1e-3}, INFINITY), 2.4},
           // The same profiles faded by the other model (measured 7.63,
           // 9.52, 8.74, 10.53, 16.08 and 9.17; 11.29, 11.98, 12.20, 14.55,
           // 19.05 and 11.32 with none of the above, nor slots deep in a
           // fade read through the narrow band): the echo itself costs as
           // much as 20 dB of noise, and averaging keeps most of it.
           {"Jakes: good, 20 dB", Hf(testing::Jakes(testing::kFadingGood), 20.0), 8.0},
           {"Jakes: moderate, no noise", Hf(testing::Jakes(testing::kFadingModerate), INFINITY), 9.9},
           {"Jakes: moderate, 30 dB", Hf(testing::Jakes(testing::kFadingModerate), 30.0), 9.1},
           {"Jakes: moderate, 20 dB", Hf(testing::Jakes(testing::kFadingModerate), 20.0), 10.9},
           {"Jakes: poor, 20 dB", Hf(testing::Jakes(testing::kFadingPoor), 20.0), 16.5},
           {"Jakes: moderate, 20 dB, 8 frames averaged", Hf(testing::Jakes(testing::kFadingModerate), 20.0),
            9.5, 8},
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
