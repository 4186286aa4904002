/*
 * Checks how OnVideoFrame turns a 160 x 120 bottom-up colour frame into the 80 x 60 gray picture
 * that tx_frame hands on. Source builds the camera bytes, Grab passes them in, and the tests read
 * back tx_frame.Latest() and the recorded captions. Many tests first publish a plain gray, so that
 * a kept picture can be told from a black one. The checks inside the grabber have an order the
 * tests pin down: main window first, then frame size, then transmitting, then the pixels.
 */
#include "video/frame_grabber.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>


namespace morvane {
namespace {

// A 160 x 120 24-bit camera frame, bottom row first in memory.
struct Source {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kCaptureFrameBytes, 0);

  void Set(int x, int memory_row, uint8_t b, uint8_t g, uint8_t r) {
    // A row is 160 * 3 = 480 bytes without padding, and memory row 0 is the bottom of the picture.
    // For x = 74 in memory row 77 the offset is 77 * 480 + 222 = 37182.
    uint8_t* p = &bytes[memory_row * 480 + x * 3];
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
  // Pixels the predicate rejects are left as they are, not blackened, so a second Fill on the same
  // Source adds to the first.
  void Fill(const std::function<bool(int x, int memory_row)>& white) {
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x)
        if (white(x, y)) Set(x, y, 255, 255, 255);
  }
  // The header points into bytes, so the Source has to outlive its use.
  VideoHeader Header() const { return {bytes.data(), static_cast<uint32_t>(bytes.size())}; }
};

TxFrame Uniform(uint8_t v) {
  TxFrame f;
  f.pixels.fill(v);
  return f;
}

// Records every caption the grabber sets.
class FrameGrabberTest : public testing::Test {
 protected:
  // A window and transmitting set to true are what a frame needs to get as far as its pixels;
  // tests switch one of them off to see the other paths. The window is just a non-null address for
  // comparing.
  void SetUp() override {
    app.main_window = &main_window_stand_in;
    app.transmitting = true;
    grabber.set_caption = [this](WindowHandle window, const char* text) {
      captions.push_back({window, text});
    };
  }

  // The result is 1 whenever a main window is set, even for a refused frame, so tests must look at
  // the picture and captions as well.
  int32_t Grab(const VideoHeader& header) { return OnVideoFrame(grabber, app, nullptr, header); }

  // A picture already handed over, so that "unchanged" means something.
  void PublishGray(uint8_t v) {
    // Needs the main window set and transmitting on, so call it before changing either. An ASSERT
    // that fails here leaves this helper but not the test that called it.
    Source s;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) s.Set(x, y, v, v, v);
    ASSERT_EQ(Grab(s.Header()), 1);
    ASSERT_EQ(grabber.tx_frame.Latest(), Uniform(v));
  }

  struct Caption {
    WindowHandle window;
    std::string text;
  };
  int main_window_stand_in = 0;
  FrameGrabber grabber;
  AppState app;
  std::vector<Caption> captions;
};

// Pixel bytes are in memory order: blue, green, red.
struct BlockCase {
  const char* name;
  uint8_t pixel[4][3];  // memory row 119-2r at x=2c, 2c+1, then memory row 118-2r
  int row, column;
  uint8_t expected;
};

// Two separate truncations are pinned. In the third case (1,1,0) gives 2 / 3 = 0 and (3,3,2) gives
// 8 / 3 = 2, so the block is 2 / 4 = 0; summing all twelve bytes first would give 14 / 12 = 1. In
// the last case 255 / 4 gives 63, not 64.
TEST_F(FrameGrabberTest, GraysAreTruncatedBeforeTheBlockIsAveraged) {
  const BlockCase cases[] = {
      {"bytes 255,255,254 give 254", {{255, 255, 254}, {255, 255, 254}, {255, 255, 254}, {255, 255, 254}},
       0, 0, 254},
      {"grays 1,1,1,2 give 1", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {2, 2, 2}}, 21, 37, 1},
      {"(1,1,0) x3 and (3,3,2) give 0, not 1", {{1, 1, 0}, {1, 1, 0}, {3, 3, 2}, {1, 1, 0}}, 59, 79, 0},
      {"every pixel of the block counts", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}}, 30, 5, 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Source s;
    // Row 0 is the top of the picture and so the end of memory. Row 21, column 37 reads x = 74 and
    // 75 in memory rows 77 and 76.
    const int x = 2 * c.column, top = 119 - 2 * c.row;
    s.Set(x, top, c.pixel[0][0], c.pixel[0][1], c.pixel[0][2]);
    s.Set(x + 1, top, c.pixel[1][0], c.pixel[1][1], c.pixel[1][2]);
    s.Set(x, top - 1, c.pixel[2][0], c.pixel[2][1], c.pixel[2][2]);
    s.Set(x + 1, top - 1, c.pixel[3][0], c.pixel[3][1], c.pixel[3][2]);
    // Leaves 9 everywhere, so the comparison also fails if pixels outside the block are not
    // rewritten to 0.
    PublishGray(9);
    EXPECT_EQ(Grab(s.Header()), 1);
    TxFrame expected;
    expected.at(c.row, c.column) = c.expected;
    EXPECT_EQ(grabber.tx_frame.Latest(), expected);
  }
  EXPECT_TRUE(captions.empty());
}

// The largest sums, 765 for a pixel and 1020 for a block, do not fit a byte; a sum kept in eight
// bits would show here.
TEST_F(FrameGrabberTest, AllWhiteGivesAllWhite) {
  Source s;
  s.Fill([](int, int) { return true; });
  EXPECT_EQ(Grab(s.Header()), 1);
  EXPECT_EQ(grabber.tx_frame.Latest(), Uniform(255));
}

struct OrientationCase {
  const char* name;
  std::function<bool(int x, int memory_row)> source_white;
  std::function<bool(int row, int column)> frame_white;
};

// Each case lights one edge, two source pixels thick, which is exactly one output row or column. A
// flip in either direction would light the opposite edge.
TEST_F(FrameGrabberTest, PictureIsTurnedUprightButNotMirrored) {
  const OrientationCase cases[] = {
      {"memory rows 118, 119 are the top row", [](int, int y) { return y >= 118; },
       [](int row, int) { return row == 0; }},
      {"memory rows 0, 1 are the bottom row", [](int, int y) { return y <= 1; },
       [](int row, int) { return row == 59; }},
      {"columns 0, 1 are the left column", [](int x, int) { return x <= 1; },
       [](int, int column) { return column == 0; }},
      {"columns 158, 159 are the right column", [](int x, int) { return x >= 158; },
       [](int, int column) { return column == 79; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Source s;
    s.Fill(c.source_white);
    EXPECT_EQ(Grab(s.Header()), 1);
    TxFrame expected;
    for (int r = 0; r < kTxRows; ++r)
      for (int col = 0; col < kTxColumns; ++col) expected.at(r, col) = c.frame_white(r, col) ? 255 : 0;
    EXPECT_EQ(grabber.tx_frame.Latest(), expected);
  }
}

// The size is checked before transmitting, so the caption comes in both states. 57599 and 57601
// show that the match must be exact, not a minimum.
TEST_F(FrameGrabberTest, WrongSizeSetsTheCaptionAndKeepsThePicture) {
  PublishGray(77);
  for (bool transmitting : {true, false}) {
    for (uint32_t size : {57599u, 57601u, 230400u, 0u}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " transmitting " << transmitting);
      app.transmitting = transmitting;
      // Cleared for each frame, so the count of 1 shows that every bad frame sets the caption
      // again.
      captions.clear();
      std::vector<uint8_t> bytes(size, 255);
      EXPECT_EQ(Grab({size ? bytes.data() : nullptr, size}), 1);
      ASSERT_EQ(captions.size(), 1u);
      EXPECT_EQ(captions[0].window, app.main_window);
      EXPECT_EQ(captions[0].text, "Set Capture to 160 * 120, 24bit color");
      EXPECT_EQ(grabber.tx_frame.Latest(), Uniform(77));
    }
  }
}

TEST_F(FrameGrabberTest, NotTransmittingKeepsThePictureAndTheCaption) {
  PublishGray(77);
  app.transmitting = false;
  Source s;
  s.Fill([](int, int) { return true; });
  EXPECT_EQ(Grab(s.Header()), 1);
  // Not even read: a frame without pixels is fine too.
  EXPECT_EQ(Grab({nullptr, kCaptureFrameBytes}), 1);
  EXPECT_EQ(grabber.tx_frame.Latest(), Uniform(77));
  EXPECT_TRUE(captions.empty());
}

// With no window even a wrong size sets no caption, and the result is 0 instead of 1.
TEST_F(FrameGrabberTest, BeforeTheMainWindowExistsNothingHappens) {
  PublishGray(77);
  app.main_window = nullptr;
  Source s;
  s.Fill([](int, int) { return true; });
  EXPECT_EQ(Grab(s.Header()), 0);
  std::vector<uint8_t> big(230400, 255);
  EXPECT_EQ(Grab({big.data(), 230400u}), 0);
  EXPECT_EQ(grabber.tx_frame.Latest(), Uniform(77));
  EXPECT_TRUE(captions.empty());
}

// Transmitting is on here, so the grabber gets past that check and has to notice the null pointer
// itself.
TEST_F(FrameGrabberTest, RightSizeWithoutPixelsKeepsThePicture) {
  PublishGray(77);
  EXPECT_EQ(Grab({nullptr, kCaptureFrameBytes}), 1);
  EXPECT_EQ(grabber.tx_frame.Latest(), Uniform(77));
  EXPECT_TRUE(captions.empty());
}

TEST_F(FrameGrabberTest, LaterFramesReplaceTheWholePicture) {
  Source s;
  s.Fill([](int x, int) { return x < 80; });
  ASSERT_EQ(Grab(s.Header()), 1);
  Source next;
  // Memory rows 0 to 59 are the lower half, output rows 30 to 59: row 30 reads memory rows 59 and
  // 58. White left over from the first frame would show in the upper left quarter.
  next.Fill([](int, int y) { return y < 60; });
  ASSERT_EQ(Grab(next.Header()), 1);
  TxFrame expected;
  for (int r = 30; r < kTxRows; ++r)
    for (int c = 0; c < kTxColumns; ++c) expected.at(r, c) = 255;
  EXPECT_EQ(grabber.tx_frame.Latest(), expected);
}

}  // namespace
}  // namespace morvane
