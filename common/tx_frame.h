#pragma once
#include <array>
#include <cstdint>

#include "common/signal_format.h"

namespace morvane {

inline constexpr int kTxFrameBytes = kTxColumns * kTxRows;

// The picture to send: 80 x 60 gray bytes, row 0 at the top, row-major.
struct TxFrame {
  std::array<uint8_t, kTxFrameBytes> pixels{};

  uint8_t at(int row, int column) const { return pixels[row * kTxColumns + column]; }
  uint8_t& at(int row, int column) { return pixels[row * kTxColumns + column]; }
  friend bool operator==(const TxFrame&, const TxFrame&) = default;
};

}  // namespace morvane
