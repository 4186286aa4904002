// The cost of one camera frame on the user-interface thread: from the
// format the camera hands over to the 160 x 120 picture the grabber takes.
#ifdef MORVANE_BENCH_VIDEO
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <cstring>
#include <random>
#include <vector>

#include "platform/video/frame_conversion.h"

namespace morvane::platform {
namespace {

using PF = QVideoFrameFormat::PixelFormat;

// The benchmark's "format" argument is an index into this array, so a change of order here changes
// what the argument lists below select.
const PF kFormats[] = {PF::Format_YUYV, PF::Format_NV12, PF::Format_YUV420P, PF::Format_BGRX8888,
                       PF::Format_Jpeg};

// A frame of noise (a photograph, for JPEG) at `width` x `height`.
QVideoFrame NoiseFrame(PF format, int width, int height) {
  // The fixed seed gives the same noise in every run, which keeps timings comparable.
  std::mt19937 gen(7);
  QVideoFrame frame(QVideoFrameFormat(QSize(width, height), format));
  frame.map(QVideoFrame::WriteOnly);
  if (format == PF::Format_Jpeg) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        picture.setPixel(x, y, qRgb((x + y) & 255, (x * 3) & 255, static_cast<int>(gen() & 63)));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 85);
    std::memcpy(frame.bits(0), jpeg.constData(),
                static_cast<size_t>(std::min<qsizetype>(jpeg.size(), frame.mappedBytes(0))));
  } else {
    // Fills each plane over its full mapped size: NV12 has two planes, YUV420P three.
    for (int p = 0; p < frame.planeCount(); ++p)
      for (int i = 0; i < frame.mappedBytes(p); ++i) frame.bits(p)[i] = static_cast<uchar>(gen());
  }
  // The write mapping must end before the frame can be mapped for reading.
  frame.unmap();
  return frame;
}

void BM_ConvertCameraFrame(benchmark::State& state) {
  const PF format = kFormats[state.range(0)];
  // Made before the timed loop, so the cost of filling or encoding the frame is not counted.
  const QVideoFrame frame = NoiseFrame(format, static_cast<int>(state.range(1)),
                                       static_cast<int>(state.range(2)));
  std::vector<uint8_t> out;
  for (auto _ : state) {
    // DoNotOptimize and ClobberMemory keep the compiler from dropping a conversion whose output is
    // never read.
    benchmark::DoNotOptimize(ConvertVideoFrame(frame, kGrabberWidth, kGrabberHeight, out));
    benchmark::ClobberMemory();
  }
  state.SetLabel(QVideoFrameFormat::pixelFormatToString(format).toStdString());
}
// The three products add up to 13 runs: all five formats at the two smaller sizes, and only YUYV,
// NV12 and JPEG at 1280 x 720.
BENCHMARK(BM_ConvertCameraFrame)
    ->ArgNames({"format", "width", "height"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {160}, {120}})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {640}, {480}})
    ->ArgsProduct({{0, 1, 4}, {1280}, {720}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvane::platform
#endif
