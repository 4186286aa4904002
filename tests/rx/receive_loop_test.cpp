#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "rx/receiver_chain.h"
#include "tx/frame_modulator.h"
#include "support/receiver_state.h"
#include "support/test_picture.h"

namespace morvane {
namespace {


// The column that sample i (0..131) of a picture line carries; samples 0..4
// are the porch.
int ColumnAt(int sample) { return kSlotOf[sample]; }

// The steady gray the receiver makes of a sent level with its default
// settings: contrast times the discriminator value plus brightness.
double ReceivedGray(int level) {
  const ReceiverSettings settings;
  const double v = std::sin(0.854 + 0.00175 * level - 1.13977304);
  return settings.contrast * v + settings.brightness;
}

// Sends a picture frame after frame through the modulator and the whole
// receiver, keeping a copy of the picture at every frame end.
class ReceiveLoop : public ::testing::Test {
 protected:
  struct FrameEnd {
    long sample;
    FrameEndCause cause;
    RxImage image;
  };

  void SetUp() override {
    rx_.hooks.frame_ended = [this](FrameEndCause cause, int64_t sample) {
      EXPECT_EQ(sample, sample_);
      ends_.push_back({sample_, cause, rx_.rx_image});
    };
  }

  void Send(const TxFrame& picture, int frames) {
    std::vector<uint8_t> block(kTxBlockBytes);
    const std::atomic<bool> test_pattern{false};
    for (int f = 0; f < frames; ++f) {
      ASSERT_EQ(ModulateFrame(mod_, picture, test_pattern, block.data()), kFrameSamples);
      for (int n = 0; n < kFrameSamples; ++n, ++sample_) {
        DemodulateSample(rx_, static_cast<int32_t>(block[n]) - 128);
      }
    }
  }

  uint8_t Gray(const RxImage& image, int row, int column) const {
    return image.bytes[row * RxImage::kRowBytes + 3 * column];
  }

  // Compares received lines 1..59 with the picture rows 0..58 they carry.
  void ExpectPicture(const RxImage& image, const TxFrame& picture) {
    double total_error = 0.0;
    int count = 0;
    for (int line = 1; line < kRxLines; ++line) {
      for (int k = 8; k <= 124; ++k) {
        const double expected = ReceivedGray(picture.at(line - 1, ColumnAt(k)));
        for (int row : {2 * line, 2 * line + 1}) {
          const double error = Gray(image, row, 15 + k) - expected;
          ASSERT_LT(std::abs(error), 8.0) << "line " << line << " position " << k;
          total_error += std::abs(error);
          ++count;
        }
      }
    }
    EXPECT_LT(total_error / count, 1.5);
  }

  ReceiverChain rx_;
  FrameModulator mod_;
  long sample_ = 0;
  std::vector<FrameEnd> ends_;
};

TEST_F(ReceiveLoop, LocksOntoTheFramesAndRebuildsTheRamps) {
  // A ramp rising to the right in the top half, falling in the bottom half.
  TxFrame picture;
  for (int row = 0; row < kTxRows; ++row) {
    for (int column = 0; column < kTxColumns; ++column) {
      picture.at(row, column) = static_cast<uint8_t>(row < 30 ? 3 * column : 255 - 3 * column);
    }
  }
  Send(picture, 7);

  // Once locked (the line phase settles within three frames): a frame sync
  // in every sync line, and the sixtieth line end at the end of every
  // frame, both 7920 samples apart.
  std::vector<long> syncs, counts;
  for (const FrameEnd& end : ends_) {
    (end.cause == FrameEndCause::sync ? syncs : counts).push_back(end.sample);
  }
  ASSERT_GE(syncs.size(), 5u);
  ASSERT_GE(counts.size(), 4u);
  for (size_t k = 4; k < syncs.size(); ++k) EXPECT_EQ(syncs[k] - syncs[k - 1], kFrameSamples);
  for (size_t k = 4; k < counts.size(); ++k) EXPECT_EQ(counts[k] - counts[k - 1], kFrameSamples);
  // The last line ends 22 samples (the filters' delay) into the next sync
  // line; the frame sync comes later in that sync line.
  EXPECT_NEAR(counts.back() % kFrameSamples, 22, 2);
  EXPECT_GT(syncs.back() % kFrameSamples, counts.back() % kFrameSamples);
  EXPECT_LT(syncs.back() % kFrameSamples, kLineSamples);

  int checked = 0;
  for (const FrameEnd& end : ends_) {
    if (end.sample < 3 * kFrameSamples || end.cause != FrameEndCause::count) continue;
    ++checked;
    SCOPED_TRACE(end.sample);
    ExpectPicture(end.image, picture);
    // Line 0, the rest of the sync line, comes out black.
    for (int k = 20; k < 130; ++k) ASSERT_EQ(Gray(end.image, 0, 15 + k), 0) << k;
    // The margins stay black.
    for (int row = 0; row < RxImage::kHeight; ++row) {
      for (int column : {0, 14, 145, 159}) ASSERT_EQ(Gray(end.image, row, column), 0);
    }
  }
  EXPECT_GE(checked, 3);
}

TEST_F(ReceiveLoop, PicturesOfEveryLevelComeBackInTheirPlace) {
  // Left half, right half and a bright bar in one row: the picture must
  // come back the right way round and the right way up.
  TxFrame picture;
  for (int row = 0; row < kTxRows; ++row) {
    for (int column = 0; column < kTxColumns; ++column) {
      uint8_t level = column < 40 ? 0 : 255;
      if (row == 20) level = 128;
      picture.at(row, column) = level;
    }
  }
  Send(picture, 5);
  ASSERT_GE(ends_.size(), 2u);
  const FrameEnd& last = ends_[ends_.size() - 2];  // the last sync follows it
  ASSERT_EQ(last.cause, FrameEndCause::count);
  auto mean = [&](int line, int from, int to) {
    double sum = 0.0;
    for (int k = from; k <= to; ++k) sum += Gray(last.image, 2 * line, 15 + k);
    return sum / (to - from + 1);
  };
  // Where the porch falls in a received line depends on what precedes the
  // bursts; the halves are taken well clear of it and of the edge.
  for (int line : {1, 10, 59}) {
    EXPECT_NEAR(mean(line, 20, 55), ReceivedGray(0), 1.5) << line;
    EXPECT_NEAR(mean(line, 80, 124), ReceivedGray(255), 1.5) << line;
  }
  EXPECT_NEAR(mean(21, 20, 124), ReceivedGray(128), 1.5);
  EXPECT_NEAR(mean(20, 20, 55), ReceivedGray(0), 1.5);
  EXPECT_NEAR(mean(22, 80, 124), ReceivedGray(255), 1.5);
}

// What a run through the whole receiver shows: every frame end and line
// end with its sample and the picture then, and the state at the end.
struct Recording {
  struct Event {
    int64_t sample;
    int what;  // 0 frame sync, 1 sixtieth line, 2 + n line n stored
    RxImage image;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> events;
  ReceiverChain rx;
};

// Frames, then noise at full scale, silence, constants and a transmission
// that stops in the middle of a line, then frames again.
std::vector<uint8_t> MixedReception() {
  const TxFrame picture = testing::RampsAndBars();
  FrameModulator mod;
  const std::atomic<bool> test_pattern{false};
  std::vector<uint8_t> block(kTxBlockBytes);
  std::vector<uint8_t> bytes;
  auto frames = [&](int count, int cut) {
    for (int f = 0; f < count; ++f) {
      ModulateFrame(mod, picture, test_pattern, block.data());
      const int length = f + 1 < count ? kFrameSamples : cut;
      bytes.insert(bytes.end(), block.begin(), block.begin() + length);
    }
  };
  frames(4, kFrameSamples);
  uint32_t noise = 4242;
  for (int n = 0; n < 9000; ++n) {
    noise = noise * 1664525u + 1013904223u;
    bytes.push_back(static_cast<uint8_t>(noise >> 24));
  }
  bytes.insert(bytes.end(), 7000, 128);
  bytes.insert(bytes.end(), 500, 255);
  bytes.insert(bytes.end(), 500, 0);
  bytes.insert(bytes.end(), 300, 131);
  frames(2, 3 * kLineSamples + 57);  // stops mid-line
  bytes.insert(bytes.end(), 2000, 128);
  frames(3, kFrameSamples);
  return bytes;
}

// Runs the bytes through a fresh receiver in ticks of the given sizes,
// one by one, or as runs.
void Receive(const std::vector<uint8_t>& bytes, const std::vector<size_t>& ticks, bool in_runs,
             Recording& out) {
  int64_t sample = 0;
  // One by one the test counts the samples itself; in runs only the
  // chain's own count is there, and the two must give the same events.
  out.rx.hooks.frame_ended = [&](FrameEndCause cause, int64_t at) {
    if (!in_runs) {
      EXPECT_EQ(at, sample);
    }
    out.events.push_back({at, cause == FrameEndCause::sync ? 0 : 1, out.rx.rx_image});
  };
  out.rx.hooks.line_ended = [&](int32_t line, int64_t at) {
    if (!in_runs) {
      EXPECT_EQ(at, sample);
    }
    out.events.push_back({at, 2 + line, out.rx.rx_image});
  };
  size_t start = 0;
  for (size_t t = 0; start < bytes.size(); ++t) {
    const size_t n = std::min(ticks[t % ticks.size()], bytes.size() - start);
    if (in_runs) {
      DemodulateSamples(out.rx, bytes.data() + start, n);
      sample = static_cast<int64_t>(start + n);
    } else {
      for (size_t k = 0; k < n; ++k, ++sample) {
        DemodulateSample(out.rx, static_cast<int32_t>(bytes[start + k]) - 128);
      }
    }
    start += n;
  }
  EXPECT_EQ(sample, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(out.rx.samples_seen, sample);
}

TEST(ReceiveInRuns, SameFrameEndsOnTheSameSamplesAndTheSameState) {
  const std::vector<uint8_t> bytes = MixedReception();
  const std::vector<size_t> ticks = {5512, 5513, 1, 300, 257, 0, 4096, 2, 11025, 77};
  auto one_by_one = std::make_unique<Recording>();
  auto in_runs = std::make_unique<Recording>();
  Receive(bytes, ticks, false, *one_by_one);
  Receive(bytes, ticks, true, *in_runs);

  ASSERT_GT(one_by_one->events.size(), 10u);
  ASSERT_EQ(in_runs->events.size(), one_by_one->events.size());
  for (size_t e = 0; e < one_by_one->events.size(); ++e) {
    const Recording::Event& a = one_by_one->events[e];
    const Recording::Event& b = in_runs->events[e];
    ASSERT_EQ(b.sample, a.sample) << "event " << e;
    ASSERT_EQ(b.what, a.what) << "event " << e;
    ASSERT_TRUE(b.image == a.image) << "event " << e << " at sample " << a.sample;
  }
  testing::ExpectSameReceiverState(one_by_one->rx, in_runs->rx);
}

}  // namespace
}  // namespace morvane
