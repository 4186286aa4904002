#pragma once
#include <QImage>
#include <QVideoFrame>
#include <cstdint>
#include <vector>

namespace morvane::platform {

// The size the frame grabber takes.
inline constexpr int kGrabberWidth = 160;
inline constexpr int kGrabberHeight = 120;

// A frame in the layout the frame grabber takes: 3 bytes a pixel (blue,
// green, red), rows of width * 3 bytes with no gap, the bottom row first.
//
// `frame` as width x height pixels: when its own size differs, each pixel
// is the mean of up to 4 x 4 source pixels spread over the area it covers
// (or the nearest one, going up). False, and `out` untouched, when its
// pixels cannot be read.
bool ConvertVideoFrame(const QVideoFrame& frame, int width, int height, std::vector<uint8_t>& out);

// The same for a picture of any QImage format.
void ConvertImage(const QImage& image, int width, int height, std::vector<uint8_t>& out);

}  // namespace morvane::platform
