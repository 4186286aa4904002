#include "tx/cw_id.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "support/morse_decoder.h"

namespace morvane {
namespace {

double UnitSamples(int wpm) { return 11025.0 * 1.2 / wpm; }

// What the keyer sends reads back as the call sign, at the speed asked.
TEST(CwId, DecodesAsTheTextAtItsSpeed) {
  struct Case {
    std::string text;
    int wpm;
    int tone;
    std::string read;
  } cases[] = {
      {"DL0ABC", 20, 1500, "DL0ABC"},   {"r2abc/p", 15, 800, "R2ABC/P"},
      {"UA3-XYZ9", 30, 2300, "UA3-XYZ9"}, {"CQ DE R2ABC", 25, 1000, "CQ DE R2ABC"},
      {"R2#ABC", 20, 1500, "R2ABC"},  // no sign for '#': left out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<uint8_t> audio = CwIdSamples(c.text, c.wpm, c.tone);
    const test::MorseReading r = test::ReadMorse(audio);
    EXPECT_EQ(r.text, c.read);
    EXPECT_NEAR(r.unit, UnitSamples(c.wpm), 0.05 * UnitSamples(c.wpm));
    // The lead of silence before the first element, and nothing after the last.
    EXPECT_NEAR(r.first_mark, kCwLeadUnits * UnitSamples(c.wpm), 0.5 * UnitSamples(c.wpm));
    EXPECT_LE(static_cast<int64_t>(audio.size()) - r.last_mark_end, kCwEdgeSamples);
  }
}

// PARIS: a word with its gap is 50 units; without the gap after it, 43.
TEST(CwId, ParisIsFiftyUnits) {
  for (int wpm : {kCwMinWpm, kCwDefaultWpm, kCwMaxWpm}) {
    SCOPED_TRACE(wpm);
    CwKeyer keyer;
    keyer.wpm = wpm;
    keyer.Reset("PARIS PARIS");
    ASSERT_EQ(keyer.marks.size(), 2 * 14u);
    const double unit = UnitSamples(wpm);
    const double word = (keyer.marks[14].first - keyer.marks[0].first) / unit;
    EXPECT_NEAR(word, 50.0, 0.02);
    const double paris = (keyer.marks[13].second - keyer.marks[0].first) / unit;
    EXPECT_NEAR(paris, 43.0, 0.02);
    // A minute of PARIS words is WPM words.
    EXPECT_NEAR(60.0 * 11025.0 / (50.0 * unit), wpm, 1e-9);
  }
}

// Block after block gives the same audio as all at once, and ends short.
TEST(CwId, ProcessInBlocksIsTheWhole) {
  const std::vector<uint8_t> whole = CwIdSamples("R2ABC", 20, 1500);
  CwKeyer keyer;
  keyer.Reset("R2ABC");
  std::vector<uint8_t> blocks;
  uint8_t block[997];
  for (;;) {
    const int32_t n = keyer.Process(block, 997);
    blocks.insert(blocks.end(), block, block + n);
    if (n < 997) break;
  }
  EXPECT_TRUE(keyer.done());
  EXPECT_EQ(keyer.Process(block, 997), 0);
  EXPECT_EQ(blocks, whole);
  keyer.Reset("");
  EXPECT_TRUE(keyer.done()) << "no text, no ID";
  EXPECT_EQ(CwIdSamples("#", 20, 1500).size(), 0u);
}

// Energy of `x` (around 128) away from the tone by more than `offset` Hz,
// against all of it.
double OutOfBandShare(const std::vector<double>& x, double tone, double offset) {
  const size_t n = x.size();
  double inside = 0, outside = 0;
  for (size_t k = 1; k < n / 2; ++k) {
    std::complex<double> s = 0;
    for (size_t i = 0; i < n; ++i)
      s += x[i] * std::polar(1.0, -2.0 * std::numbers::pi * double(k) * double(i) / double(n));
    const double f = 11025.0 * double(k) / double(n);
    (std::abs(f - tone) > offset ? outside : inside) += std::norm(s);
  }
  return outside / (inside + outside);
}

// The edges are raised cosines of about 5 ms: every element starts and ends
// at rest, and the keying spreads far less beside the tone than hard keying
// of the same elements would.
TEST(CwId, EdgesDoNotClick) {
  CwKeyer keyer;
  keyer.Reset("E");  // one dot
  std::vector<uint8_t> audio(static_cast<size_t>(keyer.total));
  keyer.Process(audio.data(), static_cast<int32_t>(audio.size()));
  const auto [begin, end] = keyer.marks.at(0);
  const int64_t h = kCwEdgeSamples / 2;
  for (int64_t i = begin - h; i < begin - h + 11; ++i) EXPECT_LE(std::abs(audio[i] - 128), 12) << i;
  for (int64_t i = end + h - 11; i < end + h; ++i) EXPECT_LE(std::abs(audio[i] - 128), 12) << i;
  EXPECT_EQ(audio[begin - h - 1], 128);
  EXPECT_EQ(audio[end + h], 128);
  int full = 0;
  for (int64_t i = begin + kCwEdgeSamples; i < end - kCwEdgeSamples; ++i)
    full = std::max(full, std::abs(audio[i] - 128));
  EXPECT_GE(full, 98) << "full amplitude between the edges";

  std::vector<double> soft, hard;
  for (int64_t i = begin - 200; i < end + 200; ++i) {
    soft.push_back(i < static_cast<int64_t>(audio.size()) ? audio[i] - 128.0 : 0.0);
    const bool on = i >= begin && i < end;
    hard.push_back(on ? 100.0 * std::sin(2.0 * std::numbers::pi * 1500.0 * double(i - begin + 1) / 11025.0)
                      : 0.0);
  }
  const double soft_share = OutOfBandShare(soft, 1500.0, 150.0);
  const double hard_share = OutOfBandShare(hard, 1500.0, 150.0);
  EXPECT_LT(soft_share, hard_share / 10.0) << soft_share << " vs " << hard_share;
  EXPECT_LT(soft_share, 1e-3);
}

}  // namespace
}  // namespace morvane
