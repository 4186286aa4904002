#pragma once
#include <array>
#include <cstdint>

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

}  // namespace morvane
