// Camera frames of each pixel format Qt hands over, made up here, to the
// bottom-up blue-green-red picture the frame grabber takes.
#include "platform/video/frame_conversion.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/qt_app.h"

namespace morvane::platform {
namespace {

using PF = QVideoFrameFormat::PixelFormat;

// A colour as ints rather than bytes, so that LargestDifference can subtract channels and get a
// negative result without wrapping. The patterns keep each channel within 0 to 255.
struct Rgb {
  int r, g, b;
};

// Source pictures, top row first. Colours stay the same over each 2 x 2
// block so that chroma shared by four pixels is exact.
using Pattern = std::function<Rgb(int x, int y, int w, int h)>;

// Four flat quarters. At 32 x 24 the edges fall at x = 16 and y = 12, both even, so no 2 x 2
// chroma block straddles two colours. A size whose half is odd would break that and mix colours in
// the shared chroma.
Rgb ColourBlocks(int x, int y, int w, int h) {
  const bool right = x >= w / 2;
  const bool bottom = y >= h / 2;
  if (!bottom) return right ? Rgb{30, 180, 90} : Rgb{200, 40, 60};
  return right ? Rgb{230, 220, 225} : Rgb{50, 70, 210};
}

// Gray, so chroma is neutral everywhere: every column differs from its
// neighbour, and each row band has its own level.
Rgb GrayStripes(int x, int y, int /*w*/, int h) {
  // The column part repeats every six pixels as 20, 65, 30, 60, 25, 70, so neighbours differ by at
  // least 30 and a swapped or blurred column shows. 4 * y / h is 0 to 3, which adds up to 120; the
  // highest level is 190, so nothing overflows a byte.
  const int v = (x % 2 ? 60 : 20) + 40 * (4 * y / h) + (x % 3) * 5;
  return {v, v, v};
}

// BT.601, studio range, the matrix cameras use by default.
void ToYuv(const Rgb& c, int& y, int& u, int& v) {
  // The three weights add up to 219, so black gives 16 and white 235. For the top left colour
  // block, 200, 40, 60, the results are Y 93, U 113 and V 197.
  y = static_cast<int>(std::lround(16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255));
  // The U weights cancel out, as do the V weights, so a gray gives exactly 128 in both.
  u = static_cast<int>(std::lround(128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255));
  v = static_cast<int>(std::lround(128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255));
}

// A stride can be larger than the bytes a row of pixels needs, so rows are reached through it and
// not through the width.
struct Plane {
  uchar* bits;
  int stride;
};

// `pattern` as a w x h frame of `format`; nothing when the frame cannot be
// made or the format is not one written here.
QVideoFrame MakeFrame(PF format, int w, int h, const Pattern& pattern) {
  // The colour space and range have to match ToYuv, or the converter would be told to undo a
  // different matrix from the one used to write the frame.
  QVideoFrameFormat surface(QSize(w, h), format);
  surface.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
  surface.setColorRange(QVideoFrameFormat::ColorRange_Video);
  QVideoFrame frame(surface);
  if (!frame.map(QVideoFrame::WriteOnly)) return {};
  std::vector<Plane> planes;
  for (int p = 0; p < frame.planeCount(); ++p) planes.push_back({frame.bits(p), frame.bytesPerLine(p)});
  // Here x counts bytes, not pixels, so callers multiply it by the bytes per pixel: 4 for packed
  // RGB, 2 for Y16 and the packed YUV pairs.
  const auto at = [&](int p, int x, int y) { return planes[p].bits + y * planes[p].stride + x; };
  // The arguments are the byte positions of red, green, blue and the fourth byte as they lie in
  // memory. BGRA has blue first, hence 2, 1, 0, 3. Formats with an X in place of alpha get 255 in
  // that byte too.
  const auto packed32 = [&](int ri, int gi, int bi, int ai) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgb c = pattern(x, y, w, h);
        uchar* px = at(0, 4 * x, y);
        px[ri] = static_cast<uchar>(c.r);
        px[gi] = static_cast<uchar>(c.g);
        px[bi] = static_cast<uchar>(c.b);
        if (ai >= 0) px[ai] = 255;
      }
  };
  bool written = true;
  switch (format) {
    case PF::Format_ARGB8888: packed32(1, 2, 3, 0); break;
    case PF::Format_XRGB8888: packed32(1, 2, 3, 0); break;
    case PF::Format_BGRA8888: packed32(2, 1, 0, 3); break;
    case PF::Format_BGRX8888: packed32(2, 1, 0, 3); break;
    case PF::Format_ABGR8888: packed32(3, 2, 1, 0); break;
    case PF::Format_XBGR8888: packed32(3, 2, 1, 0); break;
    case PF::Format_RGBA8888: packed32(0, 1, 2, 3); break;
    case PF::Format_RGBX8888: packed32(0, 1, 2, 3); break;
    case PF::Format_Y8:
      // Green stands for the whole pixel here, which is right for GrayStripes, where the three
      // channels are equal; ColourBlocks would lose its red and blue.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) *at(0, x, y) = static_cast<uchar>(pattern(x, y, w, h).g);
      break;
    case PF::Format_Y16:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Multiplying by 257 repeats the level in both bytes and spreads 0..255 over 0..65535:
          // 60 becomes 0x3C3C. Taking the top byte gives the level back exactly.
          const int v = pattern(x, y, w, h).g * 257;
          at(0, 2 * x, y)[0] = static_cast<uchar>(v & 0xff);
          at(0, 2 * x, y)[1] = static_cast<uchar>(v >> 8);
        }
      break;
    case PF::Format_YUYV:
    case PF::Format_UYVY: {
      const bool yuyv = format == PF::Format_YUYV;
      // Each step writes two pixels into four bytes, so w has to be even; an odd width would write
      // past the last pixel.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
          int y0, y1, u, v;
          ToYuv(pattern(x, y, w, h), y0, u, v);
          // This overwrites the U and V of the left pixel. Nothing is lost, because both patterns
          // have the same chroma across an even and odd column pair.
          ToYuv(pattern(x + 1, y, w, h), y1, u, v);
          uchar* px = at(0, 2 * x, y);
          const int bytes[4] = {yuyv ? y0 : u, yuyv ? u : y0, yuyv ? y1 : v, yuyv ? v : y1};
          for (int i = 0; i < 4; ++i) px[i] = static_cast<uchar>(bytes[i]);
        }
      break;
    }
    case PF::Format_YUV420P:
    case PF::Format_YV12:
    case PF::Format_YUV422P:
    case PF::Format_NV12:
    case PF::Format_NV21: {
      // 4:2:2 keeps a chroma row for each picture row, the other formats one for two rows. At 32 x
      // 24 that makes 24 chroma rows against 12.
      const int sy = format == PF::Format_YUV422P ? 1 : 2;
      // Semi-planar formats interleave U and V in one plane, so a chroma row takes w bytes instead
      // of w / 2.
      const bool semi = format == PF::Format_NV12 || format == PF::Format_NV21;
      bool chroma_fits = true;  // Qt's own YUV422P buffer is short
      // Checked before writing, since at() does no bounds check. With a short plane the brightness
      // is still written and the frame is still returned, so the 4:2:2 test can hand it to the
      // converter.
      for (int p = 1; p < frame.planeCount(); ++p)
        chroma_fits = chroma_fits && planes[p].stride >= (semi ? w : w / 2) &&
                      frame.mappedBytes(p) >= planes[p].stride * (h / sy);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          int yy, u, v;
          ToYuv(pattern(x, y, w, h), yy, u, v);
          *at(0, x, y) = static_cast<uchar>(yy);
          // Brightness is written for every pixel, chroma from the top left pixel of each block.
          // Taking one sample instead of an average is exact because the patterns hold chroma
          // steady over the block.
          if (x % 2 || y % sy || !chroma_fits) continue;
          const int cx = x / 2, cy = y / sy;
          switch (format) {
            case PF::Format_YUV420P:
            case PF::Format_YUV422P:
              *at(1, cx, cy) = static_cast<uchar>(u);
              *at(2, cx, cy) = static_cast<uchar>(v);
              break;
            case PF::Format_YV12:
              *at(1, cx, cy) = static_cast<uchar>(v);
              *at(2, cx, cy) = static_cast<uchar>(u);
              break;
            case PF::Format_NV12:
              // Each U and V pair takes two bytes, so chroma column cx starts at byte 2 * cx; NV21
              // below has the same layout with the two swapped.
              at(1, 2 * cx, cy)[0] = static_cast<uchar>(u);
              at(1, 2 * cx, cy)[1] = static_cast<uchar>(v);
              break;
            default:  // NV21
              at(1, 2 * cx, cy)[0] = static_cast<uchar>(v);
              at(1, 2 * cx, cy)[1] = static_cast<uchar>(u);
          }
        }
      break;
    }
    default:
      written = false;
  }
  // A frame mapped for writing cannot be mapped again until it is unmapped, so leaving this out
  // would make later reads fail. It also runs for a format the switch does not know.
  frame.unmap();
  return written ? frame : QVideoFrame();
}

// The converted pixel at (x, y) of the upright picture.
Rgb PixelAt(const std::vector<uint8_t>& bgr, int w, int h, int x, int y) {
  // Rows are packed without padding and the last picture row comes first. In a 32 x 24 picture the
  // top left pixel is at (23 * 32 + 0) * 3 = 2208.
  const uint8_t* p = bgr.data() + (static_cast<size_t>(h - 1 - y) * w + x) * 3;
  return {p[2], p[1], p[0]};
}

// The largest difference of any channel over the whole picture.
int LargestDifference(const std::vector<uint8_t>& bgr, int w, int h, const Pattern& pattern) {
  // The buffer must hold w * h * 3 bytes; nothing here checks it, so the tests assert that
  // ConvertVideoFrame succeeded before they come here.
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb got = PixelAt(bgr, w, h, x, y);
      const Rgb want = pattern(x, y, w, h);
      worst = std::max({worst, std::abs(got.r - want.r), std::abs(got.g - want.g),
                        std::abs(got.b - want.b)});
    }
  return worst;
}

// The name also becomes part of the test name, so it must be unique in the table and made of
// letters, digits or underscores.
struct FormatCase {
  PF format;
  const char* name;
  int tolerance;  // the YUV matrix rounds; RGB is exact
};

// Y8, Y16, YUV422P and JPEG are not listed because they need other pictures or other expectations;
// they have tests of their own below.
const FormatCase kFormats[] = {
    {PF::Format_YUYV, "YUYV", 3},         {PF::Format_UYVY, "UYVY", 3},
    {PF::Format_NV12, "NV12", 3},         {PF::Format_NV21, "NV21", 3},
    {PF::Format_YUV420P, "YUV420P", 3},   {PF::Format_YV12, "YV12", 3},
    {PF::Format_XRGB8888, "XRGB8888", 0},
    {PF::Format_ARGB8888, "ARGB8888", 0}, {PF::Format_BGRX8888, "BGRX8888", 0},
    {PF::Format_BGRA8888, "BGRA8888", 0}, {PF::Format_XBGR8888, "XBGR8888", 0},
    {PF::Format_ABGR8888, "ABGR8888", 0}, {PF::Format_RGBX8888, "RGBX8888", 0},
    {PF::Format_RGBA8888, "RGBA8888", 0},
};

// GoogleTest finds this by argument type when it prints a parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class EachFormat : public ::testing::TestWithParam<FormatCase> {};

// Source and target are the same size, so there is no scaling to hide a column or row that is off
// by one.
TEST_P(EachFormat, ColourBlocksAndFineStripesAtTheirOwnSize) {
  const FormatCase& c = GetParam();
  for (const auto& [pattern, what] : {std::pair{Pattern(ColourBlocks), "colour blocks"},
                                      std::pair{Pattern(GrayStripes), "gray stripes"}}) {
    const QVideoFrame frame = MakeFrame(c.format, 32, 24, pattern);
    ASSERT_TRUE(frame.isValid());
    std::vector<uint8_t> out;
    ASSERT_TRUE(ConvertVideoFrame(frame, 32, 24, out)) << what;
    ASSERT_EQ(out.size(), 32u * 24 * 3);
    EXPECT_LE(LargestDifference(out, 32, 24, pattern), c.tolerance) << what;
  }
}

// The scale is exactly 4 to 1 and the block edges move from 320 and 240 to 80 and 60. Each output
// pixel therefore covers a 4 x 4 source area of one colour, and the tolerance can stay as tight as
// without scaling.
TEST_P(EachFormat, ScaledFrom640x480To160x120) {
  const FormatCase& c = GetParam();
  const QVideoFrame frame = MakeFrame(c.format, 640, 480, ColourBlocks);
  std::vector<uint8_t> out;
  ASSERT_TRUE(ConvertVideoFrame(frame, kGrabberWidth, kGrabberHeight, out));
  ASSERT_EQ(out.size(), size_t{160} * 120 * 3);
  EXPECT_LE(LargestDifference(out, kGrabberWidth, kGrabberHeight, ColourBlocks), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, EachFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// Qt 6.4 makes YUV422P frames with chroma rows a quarter of the width, too
// short for the frame; a camera's own buffers are right. A short plane is
// refused rather than read past.
TEST(FrameConversion, Yuv422PlanarIsReadOrItsShortPlanesRefused) {
  const QVideoFrame frame = MakeFrame(PF::Format_YUV422P, 32, 24, ColourBlocks);
  // map() is not const, so the layout is read through a copy, which shares the buffer with the
  // frame.
  QVideoFrame probe = frame;
  ASSERT_TRUE(probe.map(QVideoFrame::ReadOnly));
  // A 32 pixel row needs 16 chroma bytes, and 4:2:2 has a chroma row for each of the 24 picture
  // rows.
  const bool fits = probe.bytesPerLine(1) >= 16 && probe.mappedBytes(1) >= 16 * 24;
  probe.unmap();
  // Three nines are a size and content no conversion of this frame could give, so a refusal that
  // still touched the output is noticed.
  std::vector<uint8_t> out(3, 9);
  if (!fits) {
    EXPECT_FALSE(ConvertVideoFrame(frame, 32, 24, out));
    EXPECT_EQ(out, std::vector<uint8_t>(3, 9));
  } else {
    ASSERT_TRUE(ConvertVideoFrame(frame, 32, 24, out));
    EXPECT_LE(LargestDifference(out, 32, 24, ColourBlocks), 3);
  }
}

// MakeFrame marks these frames as studio range too, yet the levels must come through unstretched:
// 20 stays 20, where a studio range expansion would make it 5.
TEST(FrameConversion, GrayFormatsGiveEqualBlueGreenRed) {
  for (const PF format : {PF::Format_Y8, PF::Format_Y16}) {
    const QVideoFrame frame = MakeFrame(format, 32, 24, GrayStripes);
    std::vector<uint8_t> out;
    ASSERT_TRUE(ConvertVideoFrame(frame, 32, 24, out));
    EXPECT_EQ(LargestDifference(out, 32, 24, GrayStripes), 0)
        << QVideoFrameFormat::pixelFormatToString(format).toStdString();
  }
}

TEST(FrameConversion, MirroredAndBottomUpFramesComeOutUpright) {
  // Builds ColourBlocks with its columns or rows reversed, so the turned frame can be compared
  // with the plain pattern. At width 32, column 0 takes the colour of column 31.
  const auto flipped = [](bool columns, bool rows) {
    return [=](int x, int y, int w, int h) {
      return ColourBlocks(columns ? w - 1 - x : x, rows ? h - 1 - y : y, w, h);
    };
  };
  // The frame holds the picture as the camera stores it; the flags say how
  // to turn it upright again.
  QVideoFrame mirrored = MakeFrame(PF::Format_BGRX8888, 32, 24, flipped(true, false));
  // This sets a flag on the frame and leaves the bytes alone; the turning is the converter's work.
  mirrored.setMirrored(true);
  std::vector<uint8_t> out;
  ASSERT_TRUE(ConvertVideoFrame(mirrored, 32, 24, out));
  EXPECT_EQ(LargestDifference(out, 32, 24, ColourBlocks), 0) << "mirrored";

  // The scan direction belongs to the format a frame is built from, and MakeFrame does not set it.
  // So the rows are written to an ordinary frame and copied over; the copy relies on both frames
  // having the same format, size and therefore layout.
  QVideoFrameFormat surface(QSize(32, 24), PF::Format_BGRX8888);
  surface.setScanLineDirection(QVideoFrameFormat::BottomToTop);
  QVideoFrame bottom_up(surface);
  const QVideoFrame source = MakeFrame(PF::Format_BGRX8888, 32, 24, flipped(false, true));
  QVideoFrame s = source;
  ASSERT_TRUE(bottom_up.map(QVideoFrame::WriteOnly) && s.map(QVideoFrame::ReadOnly));
  std::memcpy(bottom_up.bits(0), s.bits(0), static_cast<size_t>(s.mappedBytes(0)));
  s.unmap();
  bottom_up.unmap();
  ASSERT_TRUE(ConvertVideoFrame(bottom_up, 32, 24, out));
  EXPECT_EQ(LargestDifference(out, 32, 24, ColourBlocks), 0) << "bottom to top";
}

// One colour, Y 120, U 110, V 160, read by each matrix the frame can name.
TEST(FrameConversion, ColourSpaceAndRangeChooseTheMatrix) {
  struct Case {
    QVideoFrameFormat::ColorSpace space;
    QVideoFrameFormat::ColorRange range;
    Rgb want;
  };
  // For BT.601 video range, (120 - 16) * 1.164 is 121; V - 128 = 32 adds 1.596 * 32 = 51 to red,
  // giving 172, and U - 128 = -18 takes 2.017 * 18 = 36 from blue, giving 85. Full range skips the
  // stretch: 120 + 1.402 * 32 = 165.
  const Case cases[] = {
      {QVideoFrameFormat::ColorSpace_BT601, QVideoFrameFormat::ColorRange_Video, {172, 102, 85}},
      {QVideoFrameFormat::ColorSpace_BT601, QVideoFrameFormat::ColorRange_Full, {165, 103, 88}},
      {QVideoFrameFormat::ColorSpace_BT709, QVideoFrameFormat::ColorRange_Video, {178, 108, 83}},
      {QVideoFrameFormat::ColorSpace_BT709, QVideoFrameFormat::ColorRange_Full, {170, 108, 87}},
  };
  for (const Case& c : cases) {
    QVideoFrameFormat surface(QSize(16, 16), PF::Format_NV12);
    surface.setColorSpace(c.space);
    surface.setColorRange(c.range);
    QVideoFrame frame(surface);
    ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
    std::memset(frame.bits(0), 120, static_cast<size_t>(frame.mappedBytes(0)));
    // NV12 holds U before V in each pair. Filling by mapped size covers row padding as well, and
    // the i + 1 bound keeps the second write inside an odd-sized plane.
    for (int i = 0; i + 1 < frame.mappedBytes(1); i += 2) {
      frame.bits(1)[i] = 110;
      frame.bits(1)[i + 1] = 160;
    }
    frame.unmap();
    std::vector<uint8_t> out;
    ASSERT_TRUE(ConvertVideoFrame(frame, 16, 16, out));
    const Rgb got = PixelAt(out, 16, 16, 7, 7);
    EXPECT_NEAR(got.r, c.want.r, 1) << c.space << " " << c.range;
    EXPECT_NEAR(got.g, c.want.g, 1) << c.space << " " << c.range;
    EXPECT_NEAR(got.b, c.want.b, 1) << c.space << " " << c.range;
  }
}

TEST(FrameConversion, JpegFramesAreDecoded) {
  QImage picture(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const Rgb c = ColourBlocks(x, y, 64, 48);
      picture.setPixel(x, y, qRgb(c.r, c.g, c.b));
    }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "JPEG", 95));

  QVideoFrameFormat surface(QSize(64, 48), PF::Format_Jpeg);
  QVideoFrame frame(surface);
  // The plane size is Qt's choice, so it is compared with the encoded length before the copy,
  // which would otherwise run past the buffer.
  if (!frame.map(QVideoFrame::WriteOnly) || frame.mappedBytes(0) < jpeg.size())
    GTEST_SKIP() << "Qt makes no buffer for a JPEG frame of this size";
  std::memcpy(frame.bits(0), jpeg.constData(), static_cast<size_t>(jpeg.size()));
  frame.unmap();
  std::vector<uint8_t> out;
  ASSERT_TRUE(ConvertVideoFrame(frame, 32, 24, out));
  // Away from the edges JPEG keeps each block's colour.
  for (const auto& [x, y] : {std::pair{4, 4}, std::pair{27, 4}, std::pair{4, 19}, std::pair{27, 19}}) {
    // The picture is halved, so the block edges lie at x = 16 and y = 12. The points keep at least
    // 7 pixels away from them, where ringing and shared chroma do not reach, and 12 levels allow
    // for the lossy coding.
    const Rgb got = PixelAt(out, 32, 24, x, y);
    const Rgb want = ColourBlocks(x, y, 32, 24);
    EXPECT_NEAR(got.r, want.r, 12) << x << "," << y;
    EXPECT_NEAR(got.g, want.g, 12) << x << "," << y;
    EXPECT_NEAR(got.b, want.b, 12) << x << "," << y;
  }
}

// Two refusals, an invalid frame and a target width of 0, share one output buffer, so the single
// comparison at the end covers both.
TEST(FrameConversion, AnUnreadableFrameLeavesTheLastPicture) {
  std::vector<uint8_t> out(57600, 7);
  EXPECT_FALSE(ConvertVideoFrame(QVideoFrame(), kGrabberWidth, kGrabberHeight, out));
  const QVideoFrame frame = MakeFrame(PF::Format_YUYV, 32, 24, ColourBlocks);
  EXPECT_FALSE(ConvertVideoFrame(frame, 0, 120, out));
  EXPECT_EQ(out, std::vector<uint8_t>(57600, 7));
}

// Gray stripes suit this list because each format holds them without loss: Grayscale8 has no
// colour to drop, and the pattern's 15 distinct levels fit the 256 entries of an Indexed8 table.
// That is why a difference of 0 can be asked for.
TEST(FrameConversion, PicturesOfAnyQImageFormat) {
  for (const QImage::Format format :
       {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888,
        QImage::Format_BGR888, QImage::Format_Indexed8, QImage::Format_Grayscale8}) {
    QImage picture(32, 24, QImage::Format_RGB32);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        const Rgb c = GrayStripes(x, y, 32, 24);
        picture.setPixel(x, y, qRgb(c.r, c.g, c.b));
      }
    std::vector<uint8_t> out;
    ConvertImage(picture.convertToFormat(format), 32, 24, out);
    EXPECT_EQ(LargestDifference(out, 32, 24, GrayStripes), 0) << format;
  }
}

}  // namespace
}  // namespace morvane::platform
