#pragma once
// The received picture as the program shows it, against what the receiver
// rebuilds from the same signal.
#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/rx_image.h"
#include "common/tx_frame.h"
#include "rx/receiver_chain.h"
#include "tx/frame_modulator.h"

namespace morvane::testing {

// What the receiver rebuilds from `frame` (or the test pattern), sent over
// and over, as morvane-cli decode makes it.
inline RxImage Decoded(const TxFrame& frame, bool test_pattern) {
  auto rx = std::make_unique<ReceiverChain>();
  FrameModulator mod;
  std::atomic<bool> pattern{test_pattern};
  std::vector<uint8_t> block(kTxBlockBytes);
  for (int f = 0; f < 8; ++f) {
    const int32_t n = ModulateFrame(mod, frame, pattern, block.data());
    DemodulateSamples(*rx, block.data(), static_cast<size_t>(n));
  }
  return rx->rx_image;
}

inline RxImage DecodedTestPattern() { return Decoded(TxFrame{}, true); }

// The mean difference per colour byte over `area` of the picture (its
// columns and rows), `shown` holding the picture from (inset, inset): at
// the best of the shifts along the line up to `max_shift`, as lines that
// came through a sound card may start a few samples off.
inline double BestShiftDifference(const QImage& shown, int inset, const RxImage& want,
                                  int max_shift, const QRect& area) {
  double best = 1e9;
  for (int shift = -max_shift; shift <= max_shift; ++shift) {
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) {
        const uint8_t* px = &want.bytes[static_cast<size_t>(y * RxImage::kRowBytes + x * 3)];
        const QColor c = shown.pixelColor(x + shift + inset, y + inset);
        sum += std::abs(c.blue() - px[0]) + std::abs(c.green() - px[1]) + std::abs(c.red() - px[2]);
      }
    best = std::min(best, sum / (3.0 * area.width() * area.height()));
  }
  return best;
}

}  // namespace morvane::testing
