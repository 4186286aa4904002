// The program's repaint at the receiver's frame ends: only when a tick has
// asked for one since the last, at once and with the frame the receiver
// has just ended, at most once per tick. The receiver reports; OnCreate
// hooks the step that decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/main_window_proc.h"
#include "shell_fixture.h"
#include "support/channel_measure.h"
#include "support/test_picture.h"

namespace morvane {
namespace {

// The program made and created, its view's repaints written down.
struct Station : testing::ShellFixture {
  struct Repaint {
    int64_t sample;  // the receiver's count while it repaints
    RxImage image;   // what the view is given to paint
  };

  explicit Station(ReceiverKind kind = ReceiverKind::exact) {
    p().rx = MakeReceiver(kind);
    OnCreate(p(), this);
    p().app.picture_view = &view;
    p().repaint_view = [this](WindowHandle v) {
      EXPECT_EQ(v, &view);
      repaints.push_back({p().rx.samples_seen(), p().rx.rx_image()});
    };
  }

  // Values straight into the exact receiver's picture stage.
  void Feed(float value, long count = 1) {
    for (long n = 0; n < count; ++n) ProcessVideoSample(*p().rx.exact(), value);
  }
  std::vector<int64_t> RepaintSamples() const {
    std::vector<int64_t> at;
    for (const Repaint& r : repaints) at.push_back(r.sample);
    return at;
  }
  uint8_t BottomLeft(size_t repaint) const {
    return repaints[repaint].image.bytes[119 * RxImage::kRowBytes + 3 * 15];
  }

  int view = 0;
  std::vector<Repaint> repaints;
};

TEST(FrameEnd, TheFirstSampleEndsAFrameAndRepaintsOnlyWhenATickAsked) {
  for (bool redraw_due : {false, true}) {
    SCOPED_TRACE(redraw_due);
    Station s;
    s.p().app.redraw_due = redraw_due;
    s.Feed(0.0f);
    EXPECT_EQ(s.RepaintSamples(), redraw_due ? std::vector<int64_t>{0} : std::vector<int64_t>{});
    EXPECT_FALSE(s.p().app.redraw_due);
  }
}

TEST(FrameEnd, RepaintsAtMostOncePerRedrawRequest) {
  Station s;
  s.p().app.redraw_due = true;
  s.Feed(0.0f, 3 * 7920);  // frame ends at 0, 7919 and 15839
  EXPECT_EQ(s.RepaintSamples(), std::vector<int64_t>{0});
  EXPECT_FALSE(s.p().app.redraw_due);
  s.Feed(0.0f, 100);
  s.p().app.redraw_due = true;  // a tick with no frame end in its batch ...
  s.Feed(0.0f, 100);
  EXPECT_EQ(s.repaints.size(), 1u);
  EXPECT_TRUE(s.p().app.redraw_due);
  s.Feed(0.0f, 7920);  // ... and the next frame end repaints
  EXPECT_EQ(s.RepaintSamples(), (std::vector<int64_t>{0, 4 * 7920 - 1}));
}

TEST(FrameEnd, RepaintSeesTheWholeFrameJustStored) {
  // The repaint happens inside the frame end, after the 60th line is in.
  Station s;
  s.Feed(0.0f, 7920 - 132);
  s.p().rx.settings().brightness = 90;  // the last line of the frame
  s.p().app.redraw_due = true;
  s.Feed(0.0f, 132);
  ASSERT_EQ(s.repaints.size(), 1u);
  EXPECT_EQ(s.BottomLeft(0), 90);
}

TEST(FrameEnd, TwoProgramsRepaintOnlyTheirOwnView) {
  Station a, b;
  a.p().app.redraw_due = true;
  b.p().app.redraw_due = true;
  a.Feed(0.0f, 3 * 7920);
  EXPECT_EQ(a.repaints.size(), 1u);
  EXPECT_TRUE(b.repaints.empty());
  EXPECT_TRUE(b.p().app.redraw_due);
  b.Feed(0.0f, 7920);
  EXPECT_EQ(b.repaints.size(), 1u);
  EXPECT_EQ(a.repaints.size(), 1u);
}

// A real signal in ticks of half a second through either receiver, the
// tick asking for a repaint after each poll as OnTimer does: a tick that
// reports a frame end repaints once, with the picture of its first frame
// end (not the picture after the poll), and no tick repaints twice.
TEST(FrameEnd, EachTickRepaintsTheFirstFrameItEnds) {
  std::vector<TxFrame> pictures = {testing::RampsAndBars()};
  pictures.push_back(pictures[0]);
  for (uint8_t& v : pictures[1].pixels) v = static_cast<uint8_t>(255 - v);  // a new picture each frame
  const std::vector<uint8_t> bytes = testing::SentFrames(pictures, 8);
  constexpr size_t kTick = 5512;
  for (ReceiverKind kind : {ReceiverKind::exact, ReceiverKind::enhanced}) {
    SCOPED_TRACE(ReceiverKindName(kind));
    // The frame ends each tick brings, from a receiver of its own.
    Receiver reference = MakeReceiver(kind);
    size_t tick = 0;
    std::vector<std::vector<RxImage>> ends_in_tick;
    reference.hooks().frame_ended = [&](FrameEndCause, int64_t) {
      ends_in_tick.resize(tick + 1);
      ends_in_tick[tick].push_back(reference.rx_image());
    };
    Station s(kind);
    std::vector<size_t> repaint_ticks;
    size_t repaints_before = 0;
    for (size_t start = 0; start < bytes.size(); start += kTick, ++tick) {
      const size_t n = std::min(kTick, bytes.size() - start);
      ReceiveSamples(reference, bytes.data() + start, n);
      ReceiveSamples(s.p().rx, bytes.data() + start, n);
      ASSERT_LE(s.repaints.size(), repaints_before + 1) << "tick " << tick;
      ends_in_tick.resize(tick + 1);
      const bool asked = tick > 0;  // the first poll comes before any tick's request
      if (asked && !ends_in_tick[tick].empty()) {
        ASSERT_EQ(s.repaints.size(), repaints_before + 1) << "tick " << tick;
        EXPECT_TRUE(s.repaints.back().image == ends_in_tick[tick].front()) << "tick " << tick;
      } else {
        EXPECT_EQ(s.repaints.size(), repaints_before) << "tick " << tick;
      }
      repaints_before = s.repaints.size();
      s.p().app.redraw_due = true;
    }
    EXPECT_GE(repaints_before, 8u);
  }
}

}  // namespace
}  // namespace morvane
