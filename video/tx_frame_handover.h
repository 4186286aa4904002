#pragma once
#include <array>
#include <atomic>

#include "common/tx_frame.h"

namespace morvane {

// The picture crosses from the user-interface thread to the writer thread
// through three buffers: each side owns one outright and the third is
// swapped atomically, so neither side ever waits for the other and the
// writer never sees a picture that is only partly copied.
class TxFrameHandover {
 public:
  // User-interface thread: the finished picture becomes the one to send.
  void Publish(const TxFrame& frame) {
    buffers_[back_] = frame;
    back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndex;
  }

  // Writer thread: the newest published picture (all black before the first).
  // The reference stays valid and unchanged until the next Latest().
  const TxFrame& Latest() {
    if (middle_.load(std::memory_order_relaxed) & kFresh)
      front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
    return buffers_[front_];
  }

 private:
  static constexpr int kIndex = 3;
  static constexpr int kFresh = 4;
  std::array<TxFrame, 3> buffers_{};
  int back_ = 0;   // user-interface thread only
  int front_ = 1;  // writer thread only
  std::atomic<int> middle_{2};
};

}  // namespace morvane
