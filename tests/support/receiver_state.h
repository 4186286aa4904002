/*
 * Checks two receiver chains against each other: the filter delay cells, the oscillator phase, the
 * sync averages and counters, and finally the picture. The checks are non-fatal, so one call
 * reports every compared field that differs, not just the first.
 */
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "rx/receiver_chain.h"

namespace morvane::testing {

// Two receivers are alike when every value the samples leave behind is the
// same to the last bit.
inline void ExpectSameReceiverState(const ReceiverChain& a, const ReceiverChain& b) {
  // Comparing bits is stricter than == on floats: 0.0 and -0.0 count as different, while two NaNs
  // with the same bits count as alike.
  auto same = [](float x, float y) {
    return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y);
  };
  for (int c = 0; c < kFilterTaps; ++c) {
    EXPECT_TRUE(same(a.demod.hp_delay[c], b.demod.hp_delay[c])) << "cell " << c;
    EXPECT_TRUE(same(a.demod.i_delay[c], b.demod.i_delay[c])) << "cell " << c;
    EXPECT_TRUE(same(a.demod.q_delay[c], b.demod.q_delay[c])) << "cell " << c;
  }
  EXPECT_EQ(std::bit_cast<uint64_t>(a.demod.osc_phase), std::bit_cast<uint64_t>(b.demod.osc_phase));
  EXPECT_EQ(std::bit_cast<uint32_t>(a.demod.last_i), std::bit_cast<uint32_t>(b.demod.last_i));
  EXPECT_EQ(std::bit_cast<uint32_t>(a.demod.last_q), std::bit_cast<uint32_t>(b.demod.last_q));
  EXPECT_EQ(std::bit_cast<uint64_t>(a.peak_tracker), std::bit_cast<uint64_t>(b.peak_tracker));
  EXPECT_EQ(std::bit_cast<uint32_t>(a.sync.slow_avg), std::bit_cast<uint32_t>(b.sync.slow_avg));
  EXPECT_EQ(std::bit_cast<uint32_t>(a.sync.fast_avg), std::bit_cast<uint32_t>(b.sync.fast_avg));
  EXPECT_EQ(a.sync.frame_holdoff, b.sync.frame_holdoff);
  EXPECT_EQ(a.sync.line_holdoff, b.sync.line_holdoff);
  EXPECT_EQ(a.sync.line_pos, b.sync.line_pos);
  EXPECT_EQ(a.sync.line_count, b.sync.line_count);
  EXPECT_EQ(a.sync.image_line, b.sync.image_line);
  EXPECT_EQ(a.sync.RxLine, b.sync.RxLine);
  // Wrapped in EXPECT_TRUE, so a mismatch reports only that the pictures differ, not where.
  EXPECT_TRUE(a.rx_image == b.rx_image);
}

}  // namespace morvane::testing
