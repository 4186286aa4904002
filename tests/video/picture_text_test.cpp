// The text on the sent picture: the template, both fonts, the corners, and
// the grabber drawing it on every frame it reduces.
#include "video/picture_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "video/callsign_stamp.h"
#include "video/frame_grabber.h"

namespace morvane {
namespace {

TEST(PictureText, TemplateExpansion) {
  const std::time_t at = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
  struct Case {
    std::string text_template, want;
  } cases[] = {
      {"%call", "R2ABC"},
      {"%time", "22:13"},
      {"%date", "2023-11-14"},
      {"%call %time UTC", "R2ABC 22:13 UTC"},
      {"DE %call/P %date", "DE R2ABC/P 2023-11-14"},
      {"100%% %call%call", "100% R2ABCR2ABC"},
      {"%cal %x %", "%cal %x %"},  // not a field: as written
      {"%CALL", "%CALL"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandPictureText(c.text_template, "R2ABC", at), c.want) << c.text_template;
  EXPECT_EQ(ExpandPictureText("%time %date", "", 0), "00:00 1970-01-01");
}

// Every character both fonts draw has a glyph of its own: none blank, no
// two alike, and each within its cell.
TEST(PictureText, EachGlyphIsDistinct) {
  const std::string chars = kPictureTextCharacters;
  std::set<SmallGlyph> small;
  std::set<std::vector<uint8_t>> large;
  for (char c : chars) {
    SCOPED_TRACE(std::string(1, c));
    const SmallGlyph& s = SmallGlyphOf(c);
    EXPECT_NE(s, SmallGlyph{}) << "blank";
    for (uint8_t row : s) EXPECT_LT(row, 1 << kSmallGlyphWidth);
    EXPECT_TRUE(small.insert(s).second) << "alike another";
    EXPECT_EQ(SmallGlyphOf(static_cast<char>(std::tolower(c))), s);
    // The large font as drawn (the stamp's glyphs with ':' and '.').
    TxFrame f{};
    StampPictureText(f, std::string(1, c), TextCorner::upper_left);
    std::vector<uint8_t> cell;
    for (int r = 1; r <= kStampGlyphHeight; ++r)
      for (int x = 1; x <= kStampGlyphWidth; ++x) cell.push_back(f.at(r, x));
    EXPECT_NE(cell, std::vector<uint8_t>(cell.size(), 0)) << "blank";
    EXPECT_TRUE(large.insert(cell).second) << "alike another";
  }
  EXPECT_EQ(SmallGlyphOf('#'), SmallGlyph{}) << "no glyph: a space";
}

// Where the strip goes: the corner asked, the 5 x 7 font for up to 13
// characters and the 3 x 5 one beyond (19 fit), a lower corner's strip
// ending above the rows kept clear; nothing else touched.
TEST(PictureText, StripInItsCorner) {
  struct Case {
    TextCorner corner;
    std::string text;
    int clear_from_row;
    int top, left, height, width;
  } cases[] = {
      {TextCorner::lower_left, "R2ABC", kTxRows, 51, 0, 9, 31},
      {TextCorner::lower_right, "R2ABC", kTxRows, 51, 49, 9, 31},
      {TextCorner::upper_left, "R2ABC", kTxRows, 0, 0, 9, 31},
      {TextCorner::upper_right, "R2ABC", kTxRows, 0, 49, 9, 31},
      {TextCorner::lower_left, "R2ABC", 48, 39, 0, 9, 31},
      {TextCorner::lower_right, "R2ABC 22:13", 48, 39, 13, 9, 67},
      {TextCorner::upper_right, "R2ABC", 48, 0, 49, 9, 31},  // an upper corner is clear already
      {TextCorner::lower_left, "R2ABC 2023-11-14", 48, 41, 0, 7, 65},
      {TextCorner::upper_right, "R2ABC 2023-11-14 22:13", kTxRows, 0, 3, 7, 77},  // 19 of 22
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CornerName(c.corner)) + " " + c.text + " " + std::to_string(c.clear_from_row));
    TxFrame f;
    f.pixels.fill(128);
    StampPictureText(f, c.text, c.corner, c.clear_from_row);
    int ink = 0;
    for (int r = 0; r < kTxRows; ++r)
      for (int col = 0; col < kTxColumns; ++col) {
        const bool inside = r >= c.top && r < c.top + c.height && col >= c.left && col < c.left + c.width;
        if (!inside) {
          ASSERT_EQ(f.at(r, col), 128) << r << ", " << col;
        } else {
          ASSERT_TRUE(f.at(r, col) == 0 || f.at(r, col) == 255) << r << ", " << col;
          ink += f.at(r, col) == 255;
          // A pixel of paper all round.
          if (r == c.top || r == c.top + c.height - 1 || col == c.left || col == c.left + c.width - 1) {
            ASSERT_EQ(f.at(r, col), 0) << r << ", " << col;
          }
        }
      }
    EXPECT_GT(ink, 10);
  }
  TxFrame f;
  f.pixels.fill(9);
  StampPictureText(f, "", TextCorner::lower_left);
  TxFrame same;
  same.pixels.fill(9);
  EXPECT_EQ(f, same) << "no text, nothing drawn";
}

// The call sign as a template in the lower left corner is the old stamp.
TEST(PictureText, CallAloneIsTheOldStamp) {
  for (const std::string call : {"R2ABC", "dl0abc/p", "UA3-XYZ"}) {
    TxFrame old, now;
    old.pixels.fill(100);
    now.pixels.fill(100);
    StampCallsign(old, call);
    StampPictureText(now, ExpandPictureText("%call", call, 0), TextCorner::lower_left);
    EXPECT_EQ(now, old) << call;
  }
}

TEST(PictureText, CornerNamesReadBack) {
  for (int i = 0; i < kCornerCount; ++i) {
    TextCorner c = TextCorner::lower_left;
    EXPECT_TRUE(CornerNamed(CornerName(static_cast<TextCorner>(i)), c));
    EXPECT_EQ(c, static_cast<TextCorner>(i));
  }
  TextCorner c = TextCorner::upper_right;
  EXPECT_FALSE(CornerNamed("middle", c));
  EXPECT_EQ(c, TextCorner::upper_right) << "left as it was";
}

// The grabber draws the expanded template on each frame it reduces, at its
// clock, in its corner, above the rows kept clear.
TEST(PictureText, GrabberDrawsItOnEachFrame) {
  std::vector<uint8_t> camera(kCaptureFrameBytes, 200);
  FrameGrabber grabber;
  int window = 0;
  AppState app;
  app.main_window = &window;
  app.transmitting = true;
  grabber.picture_text = "%call %time";
  grabber.text_callsign = "R2ABC";
  grabber.text_corner = TextCorner::lower_right;
  std::time_t now = 1'700'000'000;
  grabber.utc_now = [&now] { return now; };
  grabber.clear_from_row = [] { return 48; };
  OnVideoFrame(grabber, app, nullptr, {camera.data(), kCaptureFrameBytes});
  TxFrame want;
  want.pixels.fill(200);
  StampPictureText(want, "R2ABC 22:13", TextCorner::lower_right, 48);
  EXPECT_EQ(grabber.tx_frame.Latest(), want);
  now += 60;
  OnVideoFrame(grabber, app, nullptr, {camera.data(), kCaptureFrameBytes});
  want.pixels.fill(200);
  StampPictureText(want, "R2ABC 22:14", TextCorner::lower_right, 48);
  EXPECT_EQ(grabber.tx_frame.Latest(), want) << "the time moves on";
  EXPECT_EQ(PictureTextNow(grabber), "R2ABC 22:14");
  grabber.picture_text.clear();
  EXPECT_EQ(PictureTextNow(grabber), "");
  OnVideoFrame(grabber, app, nullptr, {camera.data(), kCaptureFrameBytes});
  want.pixels.fill(200);
  EXPECT_EQ(grabber.tx_frame.Latest(), want) << "off: the frame as reduced";
}

}  // namespace
}  // namespace morvane
