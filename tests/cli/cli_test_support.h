#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/signal_format.h"
#include "platform/files/picture_file.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace morvane::testing {

inline ToolRun Cli(const std::vector<std::string>& args, const ToolOptions& options = {}) {
  return RunTool(MORVANE_CLI, args, options);
}

// A 160 x 120 gray picture, top row first, one byte a pixel.
using Gray = std::vector<uint8_t>;

inline void SaveGray(const std::string& path, const Gray& gray) {
  std::vector<uint8_t> bgr(gray.size() * 3);
  for (size_t i = 0; i < gray.size(); ++i) bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = gray[i];
  platform::WritePicture(path, bgr.data(), 160, 120);
}

inline Gray LoadGray(const std::string& path) {
  std::vector<uint8_t> bottom_up = platform::ReadPictureBottomUp(path, 160, 120);
  Gray gray(160 * 120);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) gray[y * 160 + x] = bottom_up[((119 - y) * 160 + x) * 3];
  return gray;
}

// The sent picture is 80 x 60 blocks of 2 x 2 pixels. Its eight columns at
// either side are black: the receiver then sees every line's burst, and
// the sync line, arrive from the same black and finds the same line start
// in all of them. Between them lies a 4 x 4 grid of blocks of distinct
// grays, in no order, so a flipped, mirrored or shifted picture shows.
inline constexpr int kGridLeft = 8;
inline constexpr int kBlockColumns = 16;  // 8 + 4 * 16 + 8 = 80
inline constexpr int kBlockRows = 15;     // 4 * 15 = 60
inline constexpr std::array<std::array<int, 4>, 4> kGridLevels = {{
    {200, 60, 140, 250},
    {100, 230, 20, 170},
    {40, 180, 120, 80},
    {160, 0, 220, 110},
}};

inline uint8_t SentLevel(int row, int column) {  // of the 80 x 60 picture
  if (column < kGridLeft || column >= kGridLeft + 4 * kBlockColumns) return 0;
  return static_cast<uint8_t>(kGridLevels[row / kBlockRows][(column - kGridLeft) / kBlockColumns]);
}

inline Gray GridPicture() {
  Gray gray(160 * 120);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) gray[y * 160 + x] = SentLevel(y / 2, x / 2);
  return gray;
}

// First sample of pixel slot `column` within a picture line.
inline int SlotStart(int column) { return kSlotStart[column]; }

// The received gray of a sent level with the default receiver settings:
// black comes out near 31, white near 186.
inline double ReceivedLevel(int level) { return 31.0 + level * (186.0 - 31.0) / 255.0; }

// Where the receiver puts sent column c and row r: line r + 1, rows 2r + 2
// and 2r + 3; line position about three samples after the slot start (the
// filters' delay less the burst's), at picture column 15 + position.
inline int ReceivedRow(int row) { return 2 * row + 2; }
inline int ReceivedColumn(int column) { return 15 + SlotStart(column) + 3; }

// Every block of the grid, away from its edges, has the gray its level gives.
inline void ExpectGridReceived(const Gray& received, double tolerance) {
  for (int br = 0; br < 4; ++br)
    for (int bc = 0; bc < 4; ++bc) {
      double sum = 0;
      int count = 0, worst = 0;
      const double expected = ReceivedLevel(kGridLevels[br][bc]);
      for (int r = br * kBlockRows + 2; r < br * kBlockRows + kBlockRows - 2 && r < 59; ++r)
        for (int c = kGridLeft + bc * kBlockColumns + 3;
             c < kGridLeft + (bc + 1) * kBlockColumns - 3; ++c) {
          int value = received[ReceivedRow(r) * 160 + ReceivedColumn(c)];
          sum += value;
          ++count;
          worst = std::max(worst, static_cast<int>(std::abs(value - expected)));
        }
      EXPECT_NEAR(sum / count, expected, tolerance / 2)
          << "block " << br << "," << bc << " level " << kGridLevels[br][bc];
      EXPECT_LE(worst, tolerance) << "block " << br << "," << bc;
    }
}

}  // namespace morvane::testing
