/*
 * Tests the frame modulator against a second synthesis of its signal. The expected phase steps are
 * laid out sample by sample, from the slot table below or by hand, run through a plain oscillator
 * and compared byte for byte with what ModulateFrame writes. A frame is 60 lines of 132 samples:
 * one line at the sync step, then one line for each picture row from 0 to 58. Phase accumulates,
 * so a wrong step also disturbs the samples after it.
 */
#include "tx/frame_modulator.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace morvane {
namespace {

constexpr double kSync = 0.683864;
// Radians per sample, growing linearly with the level: 0.854 at 0, 1.30025 at 255.
double PixelStep(int v) { return 0.854 + v * 0.00175; }

// First sample of every slot of a picture line, slot 80 being the line end.
constexpr std::array<int, 81> kSlotStart = {
    0,   2,   4,   5,   7,   9,   10,  12,  14,  15,  17,  19,  20,  22,  24,  25,  27,
    29,  30,  32,  33,  35,  37,  38,  40,  42,  43,  45,  47,  48,  50,  52,  53,  55,
    57,  58,  60,  62,  63,  65,  66,  68,  70,  71,  73,  75,  76,  78,  80,  81,  83,
    85,  86,  88,  90,  91,  93,  95,  96,  98,  100, 101, 103, 104, 106, 108, 109, 111,
    113, 114, 116, 118, 119, 121, 123, 124, 126, 128, 129, 131, 132};

// What the transmitter and both receivers take from the signal's one
// description is the signal above.
TEST(SignalFormat, IsTheSignalSent) {
  // The qualified name is the program's table; the bare one is this file's, which hides it in
  // here.
  EXPECT_EQ(::morvane::kSlotStart, kSlotStart);
  for (int slot = 0; slot < 80; ++slot)
    for (int i = kSlotStart[slot]; i < kSlotStart[slot + 1]; ++i) ASSERT_EQ(kSlotOf[i], slot) << i;
  EXPECT_EQ(kPorchSamples, kSlotStart[3]);
  // The sync line runs straight on into the next line's 5 porch samples, which carry the same
  // step.
  EXPECT_EQ(kSyncRunSamples, 132 + 5);
  EXPECT_EQ(kSyncStep, kSync);
  EXPECT_EQ(kBlackStep + 200 * kStepPerLevel, PixelStep(200));
  EXPECT_EQ(kFrameSamples, 7920);
}

using Steps = std::vector<double>;
using Samples = std::vector<uint8_t>;

// The phase step of every sample of a frame, laid out from the slot table.
Steps ReferenceSteps(const TxFrame& frame, bool test_pattern) {
  Steps steps(kLineSamples, kSync);
  for (int row = 0; row < kFrameLines - 1; ++row) {
    for (int slot = 0; slot < 80; ++slot) {
      double step = kSync;
      // Slots 0 to 2 are the porch and stay at the sync step whatever the frame holds there.
      if (slot >= 3) step = PixelStep(test_pattern ? slot * 3 : frame.at(row, slot));
      for (int i = kSlotStart[slot]; i < kSlotStart[slot + 1]; ++i) steps.push_back(step);
    }
  }
  return steps;
}

// An oscillator that starts at phase 0 and wraps at the stored two pi.
Samples Synthesize(const Steps& steps) {
  Samples out;
  double phase = 0.0;
  for (double s : steps) {
    phase += s;
    // One subtraction is enough, as each step is far below two pi. A more exact constant here
    // would let the phase drift away from the modulator's and could change bytes late in the
    // frame.
    if (phase >= 6.283185307) phase -= 6.283185307;
    out.push_back(static_cast<uint8_t>(static_cast<int>(128.0 + 100.0 * std::sin(phase))));
  }
  return out;
}

// Runs the modulator into a whole tx_block and checks that only the
// frame's 7920 bytes were written.
Samples Modulate(const TxFrame& frame, bool test_pattern, FrameModulator* reuse = nullptr) {
  FrameModulator fresh;
  // With `reuse` the modulator's state carries over from the caller's previous frame.
  FrameModulator& mod = reuse ? *reuse : fresh;
  std::atomic<bool> flag{test_pattern};
  std::vector<uint8_t> block(kTxBlockBytes, 0xA5);
  EXPECT_EQ(ModulateFrame(mod, frame, flag, block.data()), kFrameSamples);
  for (int i = kFrameSamples; i < kTxBlockBytes; ++i) {
    if (block[i] != 0xA5) {
      ADD_FAILURE() << "byte " << i << " past the frame was written";
      break;
    }
  }
  return Samples(block.begin(), block.begin() + kFrameSamples);
}

// Index of the first differing sample, or -1.
int FirstDifference(const Samples& a, const Samples& b) {
  // A length mismatch reports 0, so it cannot pass for the -1 of equal samples.
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<int>(i);
  return -1;
}

// The standard fixes mt19937's sequence, so a seed gives the same picture on every run; the cast
// keeps the low 8 bits.
TxFrame RandomFrame(unsigned seed) {
  std::mt19937 gen(seed);
  TxFrame f;
  for (auto& p : f.pixels) p = static_cast<uint8_t>(gen());
  return f;
}

TxFrame WhiteFrame() {
  TxFrame f;
  f.pixels.fill(255);
  return f;
}

// Laid out without kSlotStart, so a mistake in the table cannot hide here: 132 + 59 * (5 + 127) =
// 7920 samples.
TEST(FrameModulator, AllBlackFrameIsSyncLineThenPorchAndBlackOnEveryLine) {
  Steps steps(kLineSamples, kSync);
  for (int line = 1; line < kFrameLines; ++line) {
    steps.insert(steps.end(), 5, kSync);
    steps.insert(steps.end(), 127, PixelStep(0));
  }
  ASSERT_EQ(steps.size(), static_cast<size_t>(kFrameSamples));
  EXPECT_EQ(FirstDifference(Modulate(TxFrame{}, false), Synthesize(steps)), -1);
}

struct FrameCase {
  const char* name;
  TxFrame frame;
  bool test_pattern;
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of dumping
// the struct's bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class WholeFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(WholeFrames, MatchTheSlotTableSampleForSample) {
  const FrameCase& c = GetParam();
  Samples out = Modulate(c.frame, c.test_pattern);
  EXPECT_EQ(FirstDifference(out, Synthesize(ReferenceSteps(c.frame, c.test_pattern))), -1);
  // The phase steps before the first sample is taken: 128 + 100 * sin(0.683864) is about 191.18,
  // cut to 191. The swing of 100 around 128 keeps samples within 28 to 228.
  EXPECT_EQ(out[0], 191);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_GE(out[i], 28) << "sample " << i;
    ASSERT_LE(out[i], 228) << "sample " << i;
  }
}

// Holds only if the modulator restarts its phase in each call, as Synthesize does.
TEST_P(WholeFrames, RepeatedCallsGiveIdenticalBytes) {
  const FrameCase& c = GetParam();
  FrameModulator mod;
  Samples first = Modulate(c.frame, c.test_pattern, &mod);
  // The second call starts from whatever phase and step the first left.
  EXPECT_EQ(FirstDifference(Modulate(c.frame, c.test_pattern, &mod), first), -1);
}

// The test_pattern case carries a random picture, so pixels leaking into the ramp would show. The
// case names end up in the test names, which allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Frames, WholeFrames,
                         testing::Values(FrameCase{"black", TxFrame{}, false},
                                         FrameCase{"white", WhiteFrame(), false},
                                         FrameCase{"random", RandomFrame(1), false},
                                         FrameCase{"other_random", RandomFrame(2), false},
                                         FrameCase{"test_pattern", RandomFrame(3), true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each column k >= 3 on its own, white on black: only the samples of slot k
// in that row's line carry the white tone.
TEST(FrameModulator, EverySlotStartsWhereTheTableSays) {
  for (int k = 3; k < 80; ++k) {
    // Stays within rows 0 to 58, as row 59 is not sent; column 59 wraps to row 0.
    const int row = k % 59;
    TxFrame frame;
    frame.at(row, k) = 255;
    Steps steps = ReferenceSteps(TxFrame{}, false);
    const int line_start = (row + 1) * kLineSamples;
    for (int i = kSlotStart[k]; i < kSlotStart[k + 1]; ++i) steps[line_start + i] = PixelStep(255);
    EXPECT_EQ(FirstDifference(Modulate(frame, false), Synthesize(steps)), -1) << "column " << k;
  }
}

struct ColumnSamples {
  int column;
  int first, last;  // samples of the line that carry the column
};

// An even 132 / 80 = 1.65 samples per slot would start slot 60 at 99, just as slots 20 and 40
// start at 33 and 66. The table has 100, so slot 59 keeps samples 98 and 99 and slot 60 is left
// with one.
TEST(FrameModulator, ColumnsAroundTheLateSlotSixty) {
  const ColumnSamples cases[] = {{3, 5, 6}, {59, 98, 99}, {60, 100, 100}, {61, 101, 102},
                                 {79, 131, 131}};
  for (const auto& c : cases) {
    for (int row : {0, 30, 58}) {
      TxFrame frame;
      frame.at(row, c.column) = 255;
      Steps steps = ReferenceSteps(TxFrame{}, false);
      for (int i = c.first; i <= c.last; ++i) steps[(row + 1) * kLineSamples + i] = PixelStep(255);
      EXPECT_EQ(FirstDifference(Modulate(frame, false), Synthesize(steps)), -1)
          << "column " << c.column << " row " << row;
    }
  }
}

TEST(FrameModulator, SingleWhitePixelInColumnThree) {
  for (int row = 0; row < 59; ++row) {
    TxFrame frame;
    frame.at(row, 3) = 255;
    Steps steps(kLineSamples, kSync);
    for (int line = 1; line < kFrameLines; ++line) {
      for (int i = 0; i < kLineSamples; ++i) {
        double step = i < 5 ? kSync : PixelStep(0);
        // Samples 5 and 6 are slot 3, and 0.854 + 255 * 0.00175 = 1.30025, written out here rather
        // than taken from the table and PixelStep.
        if (line == row + 1 && (i == 5 || i == 6)) step = 1.30025;
        steps.push_back(step);
      }
    }
    EXPECT_EQ(FirstDifference(Modulate(frame, false), Synthesize(steps)), -1) << "row " << row;
  }
}

TEST(FrameModulator, TestPatternIgnoresThePicture) {
  const Samples ramp = Modulate(TxFrame{}, true);
  for (const TxFrame& f : {WhiteFrame(), RandomFrame(7), RandomFrame(8)})
    EXPECT_EQ(FirstDifference(Modulate(f, true), ramp), -1);
  // The ramp is 9, 12, ... 237 and differs from the black picture it replaced.
  EXPECT_NE(FirstDifference(ramp, Modulate(TxFrame{}, false)), -1);
}

TEST(FrameModulator, BottomRowAndPorchColumnsNeverReachTheAir) {
  const TxFrame base = RandomFrame(11);
  const Samples expected = Modulate(base, false);

  TxFrame bottom = base;
  // XOR with 0xFF changes every pixel it touches, so an unchanged signal shows that the row is not
  // sent.
  for (int c = 0; c < kTxColumns; ++c) bottom.at(59, c) ^= 0xFF;
  EXPECT_EQ(FirstDifference(Modulate(bottom, false), expected), -1);

  TxFrame porch = base;
  for (int r = 0; r < kTxRows; ++r)
    for (int c = 0; c < 3; ++c) porch.at(r, c) ^= 0xFF;
  EXPECT_EQ(FirstDifference(Modulate(porch, false), expected), -1);

  // Column 3 is the first one that is sent.
  TxFrame first_sent = base;
  first_sent.at(0, 3) ^= 0xFF;
  EXPECT_NE(FirstDifference(Modulate(first_sent, false), expected), -1);
}

}  // namespace
}  // namespace morvane
