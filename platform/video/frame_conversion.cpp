#include "platform/video/frame_conversion.h"

#include <QSysInfo>
#include <algorithm>
#include <array>

namespace morvane::platform {
namespace {

using PixelFormat = QVideoFrameFormat::PixelFormat;

// The source positions one output column (or row) reads: up to four, spread
// evenly over the source span it covers.
struct Span {
  int n = 1;
  std::array<int, 4> at{};
};

std::vector<Span> Spans(int source, int out, bool reversed) {
  std::vector<Span> spans(static_cast<size_t>(out));
  for (int i = 0; i < out; ++i) {
    const int64_t a = int64_t{i} * source / out;
    const int64_t b = int64_t{i + 1} * source / out;
    Span& s = spans[static_cast<size_t>(i)];
    if (b - a <= 1) {
      s.n = 1;
      s.at[0] = static_cast<int>((int64_t{2} * i + 1) * source / (int64_t{2} * out));
    } else {
      s.n = static_cast<int>(std::min<int64_t>(b - a, 4));
      for (int k = 0; k < s.n; ++k)
        s.at[k] = static_cast<int>(a + (int64_t{2} * k + 1) * (b - a) / (int64_t{2} * s.n));
    }
    if (reversed)
      for (int k = 0; k < s.n; ++k) s.at[k] = source - 1 - s.at[k];
  }
  return spans;
}

struct Sum {
  int a = 0, b = 0, c = 0;
};

struct Bgr {
  uint8_t b, g, r;
};

// 65536 / n, rounded, for the 1 to 16 samples a pixel takes: a multiply
// instead of a divide in the inner loop.
constexpr std::array<int, 17> kReciprocal = [] {
  std::array<int, 17> r{};
  for (int n = 1; n <= 16; ++n) r[n] = (65536 + n / 2) / n;
  return r;
}();

inline int MeanOf(int sum, int n) { return (sum * kReciprocal[n] + 32768) >> 16; }

inline uint8_t Mean(int sum, int n) { return static_cast<uint8_t>(MeanOf(sum, n)); }

inline uint8_t Clamp(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// Luma and chroma to blue, green, red in 16.16 fixed point.
struct YuvMatrix {
  int y_offset, ky, rv, gu, gv, bu;
};
constexpr YuvMatrix kBt601Video{16, 76309, 104597, 25675, 53279, 132201};
constexpr YuvMatrix kBt601Full{0, 65536, 91881, 22554, 46802, 116130};
constexpr YuvMatrix kBt709Video{16, 76309, 117489, 13975, 34925, 138438};
constexpr YuvMatrix kBt709Full{0, 65536, 103206, 12276, 30679, 121609};

YuvMatrix MatrixFor(const QVideoFrameFormat& format) {
  const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
  if (format.colorSpace() == QVideoFrameFormat::ColorSpace_BT709) return full ? kBt709Full : kBt709Video;
  return full ? kBt601Full : kBt601Video;
}

// Sums of n samples of Y, U and V to one pixel.
inline Bgr YuvToBgr(const YuvMatrix& m, const Sum& s, int n) {
  const int y = m.ky * (MeanOf(s.a, n) - m.y_offset);
  const int u = MeanOf(s.b, n) - 128;
  const int v = MeanOf(s.c, n) - 128;
  constexpr int kHalf = 1 << 15;
  return {Clamp((y + m.bu * u + kHalf) >> 16), Clamp((y - m.gu * u - m.gv * v + kHalf) >> 16),
          Clamp((y + m.rv * v + kHalf) >> 16)};
}

struct Packed32 {
  const uchar* bits;
  int stride, b, g, r;  // byte offsets in a pixel
  void Add(int x, int y, Sum& s) const {
    const uchar* p = bits + y * stride + 4 * x;
    s.a += p[b];
    s.b += p[g];
    s.c += p[r];
  }
  Bgr Finish(const Sum& s, int n) const { return {Mean(s.a, n), Mean(s.b, n), Mean(s.c, n)}; }
};

struct Gray {
  const uchar* bits;
  int stride, bytes, high;  // bytes a pixel; offset of the byte kept
  void Add(int x, int y, Sum& s) const { s.a += bits[y * stride + bytes * x + high]; }
  Bgr Finish(const Sum& s, int n) const {
    const uint8_t v = Mean(s.a, n);
    return {v, v, v};
  }
};

// Two pixels in four bytes, one chroma pair for both.
struct Packed422 {
  const uchar* bits;
  int stride, y0, u, y1, v;
  YuvMatrix m;
  void Add(int x, int y, Sum& s) const {
    const uchar* p = bits + y * stride + 4 * (x >> 1);
    s.a += p[(x & 1) ? y1 : y0];
    s.b += p[u];
    s.c += p[v];
  }
  Bgr Finish(const Sum& s, int n) const { return YuvToBgr(m, s, n); }
};

// Luma plane and two chroma planes, each chroma sample for 2^sx x 2^sy pixels.
struct Planar {
  const uchar *yp, *up, *vp;
  int ys, us, vs, sx, sy;
  YuvMatrix m;
  void Add(int x, int y, Sum& s) const {
    s.a += yp[y * ys + x];
    s.b += up[(y >> sy) * us + (x >> sx)];
    s.c += vp[(y >> sy) * vs + (x >> sx)];
  }
  Bgr Finish(const Sum& s, int n) const { return YuvToBgr(m, s, n); }
};

// Luma plane and one plane of interleaved chroma pairs, 2 x 2 pixels each.
struct SemiPlanar {
  const uchar *yp, *cp;
  int ys, cs, u, v;
  YuvMatrix m;
  void Add(int x, int y, Sum& s) const {
    s.a += yp[y * ys + x];
    const uchar* c = cp + (y >> 1) * cs + 2 * (x >> 1);
    s.b += c[u];
    s.c += c[v];
  }
  Bgr Finish(const Sum& s, int n) const { return YuvToBgr(m, s, n); }
};

template <class Source>
void Resample(const Source& src, int source_width, int source_height, bool mirrored,
              bool bottom_up, int width, int height, uint8_t* out) {
  const std::vector<Span> columns = Spans(source_width, width, mirrored);
  const std::vector<Span> rows = Spans(source_height, height, bottom_up);
  for (int oy = 0; oy < height; ++oy) {
    uint8_t* line = out + static_cast<size_t>(height - 1 - oy) * width * 3;
    const Span& ry = rows[static_cast<size_t>(oy)];
    for (int ox = 0; ox < width; ++ox) {
      const Span& cx = columns[static_cast<size_t>(ox)];
      Sum sum;
      for (int j = 0; j < ry.n; ++j)
        for (int i = 0; i < cx.n; ++i) src.Add(cx.at[i], ry.at[j], sum);
      const Bgr p = src.Finish(sum, ry.n * cx.n);
      line[3 * ox] = p.b;
      line[3 * ox + 1] = p.g;
      line[3 * ox + 2] = p.r;
    }
  }
}

// Whether plane `p` holds `rows` rows of `row_bytes` each at its stride, so
// that a layout that does not fit the frame is refused, not overread.
bool Covers(const QVideoFrame& f, int p, int row_bytes, int rows) {
  if (p >= f.planeCount() || !f.bits(p)) return false;
  const int64_t stride = f.bytesPerLine(p);
  return stride >= row_bytes && f.mappedBytes(p) >= stride * (rows - 1) + row_bytes;
}

enum class Mapped { converted, other_format, bad_layout };

// The mapped frame through the sampler for its pixel format; `out` is
// touched only when it converts.
Mapped ConvertMapped(const QVideoFrame& f, int width, int height, std::vector<uint8_t>& out) {
  const QVideoFrameFormat format = f.surfaceFormat();
  const int w = f.width();
  const int h = f.height();
  const int cw = (w + 1) / 2;  // chroma samples a row, two pixels each
  const int ch = (h + 1) / 2;
  const bool mirrored = f.mirrored() || format.isMirrored();
  const bool bottom_up = format.scanLineDirection() == QVideoFrameFormat::BottomToTop;
  const auto run = [&](bool fits, const auto& src) {
    if (!fits) return Mapped::bad_layout;
    out.resize(static_cast<size_t>(width) * height * 3);
    Resample(src, w, h, mirrored, bottom_up, width, height, out.data());
    return Mapped::converted;
  };
  const auto packed32 = [&](int b, int g, int r) {
    return run(Covers(f, 0, 4 * w, h), Packed32{f.bits(0), f.bytesPerLine(0), b, g, r});
  };
  const auto planar = [&](int u, int v, int rows) {
    return run(Covers(f, 0, w, h) && Covers(f, u, cw, rows) && Covers(f, v, cw, rows),
               Planar{f.bits(0), f.bits(u), f.bits(v), f.bytesPerLine(0), f.bytesPerLine(u),
                      f.bytesPerLine(v), 1, rows == h ? 0 : 1, MatrixFor(format)});
  };
  const auto semi_planar = [&](int u, int v) {
    return run(Covers(f, 0, w, h) && Covers(f, 1, 2 * cw, ch),
               SemiPlanar{f.bits(0), f.bits(1), f.bytesPerLine(0), f.bytesPerLine(1), u, v,
                          MatrixFor(format)});
  };
  const auto packed422 = [&](int y0, int u, int y1, int v) {
    return run(Covers(f, 0, 4 * cw, h),
               Packed422{f.bits(0), f.bytesPerLine(0), y0, u, y1, v, MatrixFor(format)});
  };
  switch (f.pixelFormat()) {
    case PixelFormat::Format_ARGB8888:
    case PixelFormat::Format_ARGB8888_Premultiplied:
    case PixelFormat::Format_XRGB8888:
      return packed32(3, 2, 1);
    case PixelFormat::Format_BGRA8888:
    case PixelFormat::Format_BGRA8888_Premultiplied:
    case PixelFormat::Format_BGRX8888:
      return packed32(0, 1, 2);
    case PixelFormat::Format_ABGR8888:
    case PixelFormat::Format_XBGR8888:
      return packed32(1, 2, 3);
    case PixelFormat::Format_RGBA8888:
    case PixelFormat::Format_RGBX8888:
      return packed32(2, 1, 0);
    case PixelFormat::Format_Y8:
      return run(Covers(f, 0, w, h), Gray{f.bits(0), f.bytesPerLine(0), 1, 0});
    case PixelFormat::Format_Y16:  // little-endian: the high byte second
      return run(Covers(f, 0, 2 * w, h), Gray{f.bits(0), f.bytesPerLine(0), 2, 1});
    case PixelFormat::Format_YUYV:
      return packed422(0, 1, 2, 3);
    case PixelFormat::Format_UYVY:
      return packed422(1, 0, 3, 2);
    case PixelFormat::Format_YUV420P:
      return planar(1, 2, ch);
    case PixelFormat::Format_YV12:
      return planar(2, 1, ch);
    case PixelFormat::Format_YUV422P:
      return planar(1, 2, h);
    case PixelFormat::Format_NV12:
      return semi_planar(0, 1);
    case PixelFormat::Format_NV21:
      return semi_planar(1, 0);
    default:
      return Mapped::other_format;
  }
}

}  // namespace

void ConvertImage(const QImage& image, int width, int height, std::vector<uint8_t>& out) {
  out.resize(static_cast<size_t>(width) * height * 3);
  // Decoded JPEG and the test card come as 0xffRRGGBB words: read in place.
  if (image.format() == QImage::Format_RGB32 && QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
    Resample(Packed32{image.constBits(), static_cast<int>(image.bytesPerLine()), 0, 1, 2},
             image.width(), image.height(), false, false, width, height, out.data());
    return;
  }
  const QImage rgb = image.convertToFormat(QImage::Format_RGBX8888);
  Resample(Packed32{rgb.constBits(), static_cast<int>(rgb.bytesPerLine()), 2, 1, 0}, rgb.width(),
           rgb.height(), false, false, width, height, out.data());
}

bool ConvertVideoFrame(const QVideoFrame& frame, int width, int height, std::vector<uint8_t>& out) {
  if (!frame.isValid() || frame.width() <= 0 || frame.height() <= 0 || width <= 0 || height <= 0)
    return false;
  QVideoFrame f = frame;
  if (!f.map(QVideoFrame::ReadOnly)) return false;
  const Mapped mapped = ConvertMapped(f, width, height, out);
  const bool jpeg = f.pixelFormat() == PixelFormat::Format_Jpeg;
  QImage image;
  if (mapped == Mapped::other_format && jpeg)
    image = QImage::fromData(f.bits(0), f.mappedBytes(0), "JPEG");
  f.unmap();
  if (mapped == Mapped::bad_layout) return false;
  if (mapped == Mapped::other_format) {
    // Formats cameras rarely give (AYUV, P010, ...): Qt's own conversion.
    if (!jpeg) image = frame.toImage();
    if (image.isNull()) return false;
    ConvertImage(image, width, height, out);
  }
  return true;
}

}  // namespace morvane::platform
