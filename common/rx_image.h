#pragma once
#include <array>
#include <cstdint>

#include "common/signal_format.h"

namespace morvane {

// The received picture: 160 x 120, 24-bit blue-green-red, top row first.
struct RxImage {
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;
  static constexpr int kRowBytes = kWidth * 3;
  static constexpr int kBytes = kRowBytes * kHeight;
  std::array<uint8_t, kBytes> bytes{};
  friend bool operator==(const RxImage&, const RxImage&) = default;
};

// The one way a received line enters the picture: kShownPositions gray
// pixels into columns kFirstShownColumn.. of rows 2 line and 2 line + 1.
// A line beyond the picture is not stored.
inline void StoreLinePixels(RxImage& image, int32_t line, const uint8_t* pixels) {
  if (line < 0 || line >= kRxLines) return;
  for (int32_t row = 2 * line; row <= 2 * line + 1; ++row) {
    uint8_t* pixel = image.bytes.data() + row * RxImage::kRowBytes + 3 * kFirstShownColumn;
    for (int32_t k = 0; k < kShownPositions; ++k, pixel += 3) {
      pixel[0] = pixel[1] = pixel[2] = pixels[k];
    }
  }
}

}  // namespace morvane
