#include "video/tx_frame_handover.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace morvane {
namespace {

TxFrame Uniform(uint8_t v) {
  TxFrame f;
  f.pixels.fill(v);
  return f;
}

TEST(TxFrameHandover, LatestIsTheNewestPictureAndBlackBeforeAny) {
  TxFrameHandover h;
  EXPECT_EQ(h.Latest(), TxFrame{});
  h.Publish(Uniform(1));
  h.Publish(Uniform(2));
  EXPECT_EQ(h.Latest(), Uniform(2));
  EXPECT_EQ(h.Latest(), Uniform(2));  // nothing new: the same picture again

  // The picture being sent stays put while newer ones arrive.
  const TxFrame& held = h.Latest();
  for (uint8_t v = 3; v < 10; ++v) h.Publish(Uniform(v));
  EXPECT_EQ(held, Uniform(2));
  EXPECT_EQ(h.Latest(), Uniform(9));
}

// The user-interface thread publishes 1, 2, ... 255 as fast as it can while
// the writer thread keeps taking the latest; each round uses a fresh
// hand-over so the values can only rise.
TEST(TxFrameHandover, WriterSeesOnlyWholePicturesInOrder) {
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    TxFrameHandover h;
    std::atomic<bool> done{false};
    std::thread publisher([&] {
      for (int v = 1; v <= 255; ++v) h.Publish(Uniform(static_cast<uint8_t>(v)));
      done.store(true, std::memory_order_release);
    });
    int last = 0;
    bool ok = true;
    while (ok) {
      const bool finished = done.load(std::memory_order_acquire);
      const TxFrame& f = h.Latest();
      const uint8_t v = f.pixels[0];
      for (uint8_t p : f.pixels) ok = ok && p == v;
      ok = ok && v >= last;
      last = v;
      if (finished) break;
    }
    publisher.join();
    ASSERT_TRUE(ok) << "round " << round << ": a torn or older picture after " << last;
    EXPECT_EQ(last, 255) << "round " << round;
  }
}

}  // namespace
}  // namespace morvane
