#include "rx/sync_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "rx/receiver_chain.h"

namespace morvane {
namespace {

// A fresh receiver with its reports recorded, sample by sample.
class SyncPicture : public ::testing::Test {
 protected:
  struct FrameEnd {
    long sample;
    FrameEndCause cause;
  };
  struct LineEnd {
    long sample;
    int32_t line;
  };

  void SetUp() override { Hook(); }

  // The recording hooks on the chain (again after it is replaced). The
  // ends report the chain's own count, which must be the sample's; a
  // frame end comes with image_line back at 0, a line end with the line
  // already stored.
  void Hook() {
    rx_.hooks.frame_ended = [this](FrameEndCause cause, int64_t sample) {
      EXPECT_EQ(sample, sample_);
      EXPECT_EQ(rx_.sync.image_line, 0);
      ends_.push_back({sample_, cause});
    };
    rx_.hooks.line_ended = [this](int32_t line, int64_t sample) {
      EXPECT_EQ(sample, sample_);
      EXPECT_EQ(rx_.sync.image_line, line + 1);
      line_ends_.push_back({sample_, line});
    };
  }

  void Feed(float value, long count = 1) {
    for (long n = 0; n < count; ++n, ++sample_) ProcessVideoSample(rx_, value);
  }

  uint8_t Pixel(int row, int column) const {
    const uint8_t* p = rx_.rx_image.bytes.data() + row * RxImage::kRowBytes + 3 * column;
    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "gray at row " << row << " column " << column;
    return p[0];
  }

  std::vector<long> EndsOf(FrameEndCause cause) const {
    std::vector<long> at;
    for (const FrameEnd& e : ends_) {
      if (e.cause == cause) at.push_back(e.sample);
    }
    return at;
  }

  ReceiverChain rx_;
  long sample_ = 0;  // index of the sample being processed
  std::vector<FrameEnd> ends_;
  std::vector<LineEnd> line_ends_;
};

// (Whether a frame end repaints the view is the program's rule: see
// the desktop program's frame-end tests.)
TEST_F(SyncPicture, FirstSampleEndsAFrame) {
  Feed(0.0f);
  EXPECT_EQ(rx_.sync.line_count, 0);
  EXPECT_EQ(rx_.sync.image_line, 0);
  ASSERT_EQ(ends_.size(), 1u);
  EXPECT_EQ(ends_[0].cause, FrameEndCause::count);
  EXPECT_TRUE(line_ends_.empty());
}

TEST_F(SyncPicture, WithoutSyncLinesEndEvery132AndFramesEvery7920Samples) {
  for (int32_t brightness : {130, 300}) {
    SCOPED_TRACE(brightness);
    rx_ = ReceiverChain{};
    Hook();
    rx_.settings.brightness = brightness;
    ends_.clear();
    line_ends_.clear();
    sample_ = 0;
    std::vector<long> line_ends;
    for (int n = 0; n < 3 * 7920; ++n) {
      const int32_t before = rx_.sync.image_line;
      Feed(0.0f);
      if (rx_.sync.image_line == before + 1) line_ends.push_back(sample_ - 1);
    }
    for (size_t k = 0; k < line_ends.size(); ++k) ASSERT_EQ(line_ends[k] % 132, 131) << k;
    // Each line end is reported, with the picture line it filled: 0..59
    // over and over, the 60th on the sample of the frame's count end.
    ASSERT_EQ(line_ends_.size(), 3u * 60);
    for (size_t k = 0; k < line_ends_.size(); ++k) {
      ASSERT_EQ(line_ends_[k].sample, static_cast<long>(131 + 132 * k)) << k;
      ASSERT_EQ(line_ends_[k].line, static_cast<int32_t>(k % 60)) << k;
    }
    EXPECT_EQ(EndsOf(FrameEndCause::count), (std::vector<long>{0, 7919, 15839, 23759}));
    EXPECT_TRUE(EndsOf(FrameEndCause::sync).empty());
    const uint8_t gray = static_cast<uint8_t>(std::min(brightness, 255));
    for (int row = 0; row < RxImage::kHeight; ++row) {
      for (int column = 0; column < RxImage::kWidth; ++column) {
        const bool shown = column >= 15 && column <= 144;
        ASSERT_EQ(Pixel(row, column), shown ? gray : 0) << row << " " << column;
      }
    }
  }
  // After the sixtieth line end the next line is stored as line 0 again.
  rx_.settings.brightness = 77;
  Feed(0.0f, 132);
  EXPECT_EQ(Pixel(0, 15), 77);
  EXPECT_EQ(Pixel(1, 144), 77);
  EXPECT_EQ(Pixel(2, 15), 255);
}

TEST_F(SyncPicture, ContinuousSyncGivesAFrameSyncEvery6000Samples) {
  std::vector<long> corrections;
  for (int n = 0; n < 4 * 6000; ++n) {
    const bool armed = rx_.sync.line_holdoff <= 1;  // reaches 0 in this sample
    Feed(-1.0f);  // d = -220, far below the threshold
    if (armed && rx_.sync.line_holdoff == 100) corrections.push_back(sample_ - 1);
  }
  const std::vector<long> syncs = EndsOf(FrameEndCause::sync);
  ASSERT_GE(syncs.size(), 3u);
  for (size_t k = 1; k < syncs.size(); ++k) EXPECT_EQ(syncs[k] - syncs[k - 1], 6000);
  EXPECT_EQ(EndsOf(FrameEndCause::count), std::vector<long>{0}) << "only the very first sample";
  // After each frame sync: a correction 149 samples later, then every 100.
  for (size_t k = 0; k + 1 < syncs.size(); ++k) {
    std::vector<long> expected, seen;
    for (long at = syncs[k] + 149; at < syncs[k + 1]; at += 100) expected.push_back(at);
    for (long at : corrections) {
      if (at > syncs[k] && at < syncs[k + 1]) seen.push_back(at);
    }
    EXPECT_EQ(seen, expected) << "after the frame sync at " << syncs[k];
  }
}

TEST_F(SyncPicture, PhaseCorrectionTable) {
  struct Case {
    int32_t from, to;
  };
  const Case cases[] = {{0, 1},     {1, 2},     {2, 2},     {3, 3},     {4, 4},
                        {5, 4},     {14, 13},   {15, 9},    {65, 59},   {66, 72},
                        {120, 126}, {121, 122}, {129, 130}, {130, 131}, {131, 132}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    rx_ = ReceiverChain{};
    Hook();
    sample_ = 0;
    rx_.settings = {.contrast = 0, .brightness = 80, .sync_threshold = 100.0f};
    rx_.sync.fast_avg = 0.0f;  // (0 * 3 + 80) / 4 = 20: sync
    rx_.sync.frame_holdoff = 1000;
    rx_.sync.line_count = 5;
    rx_.sync.image_line = 5;
    rx_.sync.line_pos = c.from;
    Feed(0.0f);
    EXPECT_EQ(rx_.sync.line_holdoff, 100);
    EXPECT_EQ(rx_.sync.RxLine[c.to], 80) << "stored at the corrected position";
    for (int k = 0; k < kRxLinePositions; ++k) {
      if (k != c.to) {
        ASSERT_EQ(rx_.sync.RxLine[k], 0) << k;
      }
    }
    const bool line_ended = c.to > 130;
    EXPECT_EQ(rx_.sync.line_pos, line_ended ? 0 : c.to + 1);
    EXPECT_EQ(rx_.sync.image_line, line_ended ? 6 : 5);
    EXPECT_EQ(rx_.sync.line_count, line_ended ? 6 : 5);
  }
}

TEST_F(SyncPicture, AnAverageEqualToTheThresholdCountsAsSync) {
  // With d = 0 both averages stay exactly 0.
  for (float threshold : {0.0f, -std::numeric_limits<float>::denorm_min()}) {
    SCOPED_TRACE(threshold);
    rx_ = ReceiverChain{};
    Hook();
    rx_.settings = {.contrast = 0, .brightness = 0, .sync_threshold = threshold};
    rx_.sync = {.slow_avg = 0.0f, .fast_avg = 0.0f, .line_count = 5, .image_line = 5};
    rx_.sync.line_pos = 40;
    ends_.clear();
    Feed(0.0f);
    const bool sync = threshold == 0.0f;
    EXPECT_EQ(ends_.size(), sync ? 1u : 0u);
    EXPECT_EQ(rx_.sync.frame_holdoff, sync ? 6000 : -1);
    EXPECT_EQ(rx_.sync.line_holdoff, sync ? 149 : -1);
    // The line detector is held off by the frame sync in the same sample.
    EXPECT_EQ(rx_.sync.line_pos, 41);

    rx_.sync = {.slow_avg = 50.0f, .fast_avg = 0.0f, .frame_holdoff = 100, .line_count = 5};
    rx_.sync.line_pos = 40;
    Feed(0.0f);
    EXPECT_EQ(rx_.sync.line_holdoff, sync ? 100 : -1);
    EXPECT_EQ(rx_.sync.line_pos, sync ? 35 : 41);
  }
}

TEST(PixelFromValue, TruncatesThenLimits) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float d;
    uint8_t pixel;
  };
  const Case cases[] = {
      {std::nextafter(255.0f, 0.0f), 254}, {255.0f, 255}, {300.0f, 255}, {0.7f, 0},
      {-0.5f, 0}, {-30.0f, 0}, {1.0f, 1}, {128.99f, 128}, {254.0f, 254},
      // Values no integer can hold are limited before any conversion.
      {1e30f, 255}, {-1e30f, 0}, {inf, 255}, {-inf, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0}, {-std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PixelFromValue(c.d), c.pixel) << c.d;
}

TEST_F(SyncPicture, StoredPixelIsTheLimitedValue) {
  rx_.settings = {.contrast = 1000, .brightness = 0, .sync_threshold = -1e30f};
  Feed(0.0f);  // position 0
  Feed(2.0f);  // d = 2000 at position 1
  Feed(0.1f);  // d = 100 at position 2
  Feed(-5.0f);
  Feed(std::numeric_limits<float>::infinity());
  EXPECT_EQ(rx_.sync.RxLine[1], 255);
  EXPECT_EQ(rx_.sync.RxLine[2], 100);
  EXPECT_EQ(rx_.sync.RxLine[3], 0);
  EXPECT_EQ(rx_.sync.RxLine[4], 255);
}

TEST_F(SyncPicture, FrameSyncInTheMiddleOfALineLeavesItsPosition) {
  Feed(0.0f, 132 * 5 + 50);  // lines 0..4 of brightness 130, then 50 samples
  ASSERT_EQ(rx_.sync.line_pos, 50);
  ASSERT_EQ(rx_.sync.image_line, 5);
  rx_.settings.brightness = 200;
  rx_.sync.slow_avg = 0.0f;  // 130 / 60: a frame sync at the next sample
  ends_.clear();
  Feed(0.0f);
  ASSERT_EQ(ends_.size(), 1u);
  EXPECT_EQ(ends_[0].cause, FrameEndCause::sync);
  EXPECT_EQ(rx_.sync.line_pos, 51);
  EXPECT_EQ(rx_.sync.line_count, 0);
  EXPECT_EQ(rx_.sync.image_line, 0);
  Feed(0.0f, 81);
  ASSERT_EQ(rx_.sync.image_line, 1);
  for (int row : {0, 1}) {
    for (int k = 0; k < 130; ++k) ASSERT_EQ(Pixel(row, 15 + k), k < 50 ? 130 : 200) << k;
  }
  EXPECT_EQ(Pixel(10, 15), 0) << "line 5 was never stored";
}

TEST_F(SyncPicture, PositionsSkippedByACorrectionKeepAnEarlierLine) {
  rx_.settings.brightness = 100;
  Feed(0.0f, 132);  // line 0
  rx_.settings.brightness = 150;
  Feed(0.0f, 66);
  ASSERT_EQ(rx_.sync.line_pos, 66);
  rx_.sync.fast_avg = -1000.0f;  // sync seen at position 66: phase error -64
  Feed(0.0f);
  ASSERT_EQ(rx_.sync.line_pos, 73);
  Feed(0.0f, 59);
  ASSERT_EQ(rx_.sync.image_line, 2);
  for (int k = 0; k < 130; ++k) {
    ASSERT_EQ(Pixel(2, 15 + k), k >= 66 && k < 72 ? 100 : 150) << k;
  }
}

TEST_F(SyncPicture, SettingsApplyFromTheNextSample) {
  Feed(0.1f, 10);  // d = 165
  const float slow = rx_.sync.slow_avg;
  const float fast = rx_.sync.fast_avg;
  rx_.settings.contrast = 100;  // d = 140
  Feed(0.1f);
  EXPECT_EQ(rx_.sync.RxLine[9], 165);
  EXPECT_EQ(rx_.sync.RxLine[10], 140);
  EXPECT_EQ(rx_.sync.slow_avg, static_cast<float>((slow * 59.0 + 140.0f) * 0.016666668f));
  EXPECT_EQ(rx_.sync.fast_avg, static_cast<float>((fast * 3.0 + 140.0f) * 0.25));

  // A threshold raised above the averages gives sync at once.
  rx_.settings.sync_threshold = 1000.0f;
  ends_.clear();
  Feed(0.1f);
  EXPECT_EQ(EndsOf(FrameEndCause::sync).size(), 1u);
}

TEST_F(SyncPicture, TwoReceiversHearOnlyTheirOwnFrameEnds) {
  // A second chain in the same process, fed apart: neither hears the other.
  ReceiverChain other;
  std::vector<int64_t> other_ends;
  int other_lines = 0;
  other.hooks.frame_ended = [&](FrameEndCause, int64_t sample) { other_ends.push_back(sample); };
  other.hooks.line_ended = [&](int32_t, int64_t) { ++other_lines; };
  Feed(0.0f, 3 * 7920);
  EXPECT_TRUE(other_ends.empty());
  EXPECT_EQ(other_lines, 0);
  const size_t ends = ends_.size();
  const size_t lines = line_ends_.size();
  for (int n = 0; n < 7920; ++n) ProcessVideoSample(other, 0.0f);
  EXPECT_EQ(other_ends.front(), 0);
  EXPECT_EQ(other_lines, 60);
  EXPECT_EQ(ends_.size(), ends);
  EXPECT_EQ(line_ends_.size(), lines);
}

}  // namespace
}  // namespace morvane
