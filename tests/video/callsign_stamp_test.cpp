// The call sign on the sent picture: where it goes, what it looks like, and
// that the grabber puts it on every frame it reduces, and only then.
#include "video/callsign_stamp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "video/frame_grabber.h"

namespace morvane {
namespace {

TxFrame Gray(uint8_t v) {
  TxFrame f;
  f.pixels.fill(v);
  return f;
}

// The stamp's rows as text: '#' white, '.' black, '?' anything else.
std::vector<std::string> Picture(const TxFrame& f, int top, int width) {
  std::vector<std::string> rows;
  for (int r = top; r < kTxRows; ++r) {
    std::string row;
    for (int c = 0; c < width; ++c) row += f.at(r, c) == 255 ? '#' : f.at(r, c) == 0 ? '.' : '?';
    rows.push_back(row);
  }
  return rows;
}

TEST(CallsignStamp, WhiteLettersOnABlackStripInTheLowerLeftCorner) {
  TxFrame f = Gray(128);
  StampCallsign(f, "d/1-");
  const std::vector<std::string> want = {
      ".........................",
      ".###.......#...#.........",
      ".#..#......#..##.........",
      ".#...#....#....#.........",
      ".#...#...#.....#...#####.",
      ".#...#..#......#.........",
      ".#..#..#.......#.........",
      ".###...#......###........",
      ".........................",
  };
  EXPECT_EQ(Picture(f, kTxRows - 9, 25), want);
  // Nothing else is touched.
  for (int r = 0; r < kTxRows; ++r)
    for (int c = 0; c < kTxColumns; ++c)
      if (r < kTxRows - 9 || c >= 25) {
        ASSERT_EQ(f.at(r, c), 128) << r << " " << c;
      }
}

TEST(CallsignStamp, AsManyLettersAsFitAndNothingForNone) {
  TxFrame f = Gray(77);
  StampCallsign(f, "");
  EXPECT_EQ(f, Gray(77));
  StampCallsign(f, "ABCDEFGHIJKLMNOP");  // 16 letters, 13 fit
  EXPECT_EQ(kStampMaxLetters, 13);
  const int width = 13 * 6 + 1;
  EXPECT_EQ(f.at(kTxRows - 1, width - 1), 0);
  EXPECT_EQ(f.at(kTxRows - 1, width), 77);
  // An unknown sign is a space: black within the strip.
  TxFrame g = Gray(77);
  StampCallsign(g, "A?");
  for (int r = kTxRows - 9; r < kTxRows; ++r)
    for (int c = 7; c < 13; ++c) EXPECT_EQ(g.at(r, c), 0);
}

// The grabber stamps what it reduced, when told to; the picture handed to
// the writer has it.
TEST(CallsignStamp, TheGrabberStampsEachFrameItReduces) {
  FrameGrabber grabber;
  AppState app;
  int window = 0;
  app.main_window = &window;
  app.transmitting = true;
  std::vector<uint8_t> white(kCaptureFrameBytes, 255);
  const VideoHeader header{white.data(), kCaptureFrameBytes};
  ASSERT_EQ(OnVideoFrame(grabber, app, nullptr, header), 1);
  EXPECT_EQ(grabber.tx_frame.Latest(), Gray(255));
  grabber.callsign_stamp = "DL0ABC";
  ASSERT_EQ(OnVideoFrame(grabber, app, nullptr, header), 1);
  TxFrame want = Gray(255);
  StampCallsign(want, "DL0ABC");
  EXPECT_EQ(grabber.tx_frame.Latest(), want);
  EXPECT_EQ(grabber.tx_frame.Latest().at(kTxRows - 1, 0), 0);
}

}  // namespace
}  // namespace morvane
