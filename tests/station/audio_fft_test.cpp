// The station's view of the received audio: the spectrum's rows and their
// power, the input level, the SNR estimate against the simulated channel's
// known ratio, and the tone offset the enhanced receiver measures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/audio_format.h"
#include "rx/receiver.h"
#include "station/audio_fft.h"
#include "support/channel_measure.h"
#include "support/channel_simulator.h"
#include "support/test_noise.h"
#include "support/test_picture.h"

namespace morvane {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<uint8_t> Tone(double hz, double amplitude, int samples) {
  std::vector<uint8_t> bytes(samples);
  for (int n = 0; n < samples; ++n)
    bytes[n] = static_cast<uint8_t>(
        std::lround(128.0 + amplitude * std::sin(2 * kPi * hz * n / kSampleRate)));
  return bytes;
}

TEST(Spectrum, TenRowsASecondWithTheToneInItsBinAndThePowerOfTheInput) {
  Spectrum s;
  int rows = 0;
  std::vector<float> last;
  s.hooks.row_made = [&](const float* power, int bins) {
    ++rows;
    last.assign(power, power + bins);
  };
  const std::vector<uint8_t> tone = Tone(1500.0, 100.0, 3 * kSampleRate);
  // In uneven pieces, as the ticks hand them on.
  for (size_t at = 0; at < tone.size(); at += 777)
    SpectrumSamples(s, tone.data() + at, std::min<size_t>(777, tone.size() - at));
  EXPECT_EQ(rows, 30);
  ASSERT_EQ(last.size(), static_cast<size_t>(kSpectrumBins));
  int peak = 0;
  double total = 0.0;
  for (int k = 0; k < kSpectrumBins; ++k) {
    if (last[k] > last[peak]) peak = k;
    total += last[k];
  }
  EXPECT_NEAR(BinHz(peak), 1500.0, BinHz(1));
  EXPECT_NEAR(total, 100.0 * 100.0 / 2, 100.0) << "the bins add up to the mean square";
  EXPECT_NEAR(InputLevelDbfs(s), 10 * std::log10(5000.0 / (128.0 * 128.0)), 0.1);

  const std::vector<float> average = AverageSpectrum(s);
  EXPECT_NEAR(average[peak], last[peak], 0.05 * last[peak]) << "a steady tone averages to itself";
}

TEST(Spectrum, NothingMeasuredBeforeAudioOrInSilence) {
  Spectrum s;
  EXPECT_TRUE(AverageSpectrum(s).empty());
  EXPECT_FALSE(EstimateSnr(AverageSpectrum(s)).valid);
  EXPECT_EQ(InputLevelDbfs(s), -INFINITY);
  const std::vector<uint8_t> silence(kSampleRate, 128);
  SpectrumSamples(s, silence.data(), silence.size());
  EXPECT_EQ(InputLevelDbfs(s), -INFINITY);
  EXPECT_FALSE(EstimateSnr(AverageSpectrum(s)).valid);
  EXPECT_FALSE(EstimatePictureSnr(AverageSpectrum(s)).valid);
}

// The picture signal through the channel at a known ratio, the estimate
// over the last second, at several points of the run and noise seeds.
TEST(Spectrum, SnrOfThePictureSignalWithinTwoDecibels) {
  const std::vector<uint8_t> sent = testing::SentFrames({testing::RampsAndBars()}, 6);
  for (const double snr : {10.0, 15.0, 20.0, 25.0, 30.0}) {
    for (const uint64_t seed : {1u, 2u}) {
      testing::ChannelConditions c;
      c.snr_db = snr;
      c.seed = seed;
      const std::vector<uint8_t> received = testing::SimulateChannel(sent, c);
      Spectrum s;
      for (const size_t seconds : {2u, 4u}) {
        const size_t from = s.samples;
        SpectrumSamples(s, received.data() + from, seconds * kSampleRate - from);
        const SnrEstimate got = EstimateSnr(AverageSpectrum(s));
        ASSERT_TRUE(got.valid) << snr;
        EXPECT_NEAR(got.db, snr, 2.0) << "seed " << seed << " after " << seconds << " s";
      }
    }
  }
}

// The squelch's reading, the SNR in the picture's band: the channel's
// ratio within 1.5 dB up to 15 dB, mistuned or through the radio's SSB
// filter too (where the whole band's estimate reads high), well above the
// squelch's top for a better signal; audio with no picture in it, white
// or in the voice band, never reaches 0 dB.
TEST(Spectrum, SnrInThePicturesBandForTheSquelch) {
  const std::vector<uint8_t> sent = testing::SentFrames({testing::RampsAndBars()}, 6);
  struct Case {
    double snr_db;
    double offset_hz;
    bool ssb_filter;
  };
  const Case cases[] = {{3, 0, false},  {6, 0, false},    {10, 0, false},  {15, 0, false},
                        {10, -200, false}, {10, 200, false}, {6, 0, true}, {10, 0, true},
                        {10, -200, true}};
  for (const Case& c : cases) {
    for (const uint64_t seed : {1u, 2u}) {
      testing::ChannelConditions conditions;
      conditions.snr_db = c.snr_db;
      conditions.offset_hz = c.offset_hz;
      conditions.ssb_filter = c.ssb_filter;
      conditions.seed = seed;
      const std::vector<uint8_t> received = testing::SimulateChannel(sent, conditions);
      Spectrum s;
      SpectrumSamples(s, received.data(), 3 * kSampleRate);
      const SnrEstimate got = EstimatePictureSnr(AverageSpectrum(s));
      ASSERT_TRUE(got.valid);
      EXPECT_NEAR(got.db, c.snr_db, 1.5)
          << c.snr_db << " dB, " << c.offset_hz << " Hz, filter " << c.ssb_filter << ", seed " << seed;
    }
  }
  for (const double offset : {-200.0, 0.0, 200.0}) {
    testing::ChannelConditions conditions;
    conditions.snr_db = 20.0;
    conditions.offset_hz = offset;
    const std::vector<uint8_t> received = testing::SimulateChannel(sent, conditions);
    Spectrum s;
    SpectrumSamples(s, received.data(), 3 * kSampleRate);
    EXPECT_GT(EstimatePictureSnr(AverageSpectrum(s)).db, 15.0) << offset;
  }

  struct Quiet {
    const char* what;
    std::vector<uint8_t> audio;
  };
  const Quiet quiet[] = {
      {"noise at -30 dBFS", testing::WhiteNoise(30, -30, 1)},
      {"noise at -6 dBFS", testing::WhiteNoise(30, -6, 2)},
      {"a voice at -16 dBFS", testing::SpeechLikeNoise(30, -16, 3)},
  };
  for (const Quiet& q : quiet) {
    Spectrum s;
    double highest = -INFINITY;
    for (size_t at = 0; at + kSampleRate / 10 <= q.audio.size(); at += kSampleRate / 10) {
      SpectrumSamples(s, q.audio.data() + at, kSampleRate / 10);
      const SnrEstimate got = EstimatePictureSnr(AverageSpectrum(s));
      if (got.valid) highest = std::max(highest, got.db);
    }
    EXPECT_LT(highest, 0.0) << q.what;
  }
}

// A mistuned signal through the enhanced receiver: the offset it measures
// is the channel's, on either side.
TEST(Spectrum, EnhancedReceiverMeasuresTheToneOffsetWithinTwoHertz) {
  const std::vector<uint8_t> sent = testing::SentFrames({testing::RampsAndBars()}, 5);
  for (const double offset : {-120.0, -35.0, 0.0, 60.0, 150.0}) {
    testing::ChannelConditions c;
    c.offset_hz = offset;
    c.snr_db = 30.0;
    const std::vector<uint8_t> received = testing::SimulateChannel(sent, c);
    Receiver rx = MakeReceiver(ReceiverKind::enhanced);
    ReceiveSamples(rx, received.data(), received.size());
    ASSERT_TRUE(rx.enhanced()->sync.locked) << offset;
    EXPECT_NEAR(rx.enhanced()->sync.afc.afc_hz, offset, 2.0);
  }
}

}  // namespace
}  // namespace morvane
