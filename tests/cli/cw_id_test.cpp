// encode --cw-id: the call sign in Morse after the last frame of the file.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "cli_test_support.h"
#include "support/morse_decoder.h"
#include "tx/frame_modulator.h"
#include "video/picture_text.h"

namespace morvane::testing {
namespace {

// Runs the encode command on the grid picture and judges it by exit code, error text and the bytes
// of the file it writes. The Morse test first encodes without an ID, which gives both the
// reference for the frames and the offset where the reading of Morse starts. The text test builds
// its reference in process, with the stamping and modulating functions. An output file that can't
// be opened reads as an empty vector, so it shows up as a mismatch in size or content.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CliCwId, EncodeAppendsTheCallSignInMorse) {
  TempDir dir;
  SaveGray(dir / "pic.png", GridPicture());
  ASSERT_EQ(Cli({"encode", dir / "pic.png", "--frames", "2", "-o", dir / "plain.raw"}).exit_code, 0);
  const std::vector<uint8_t> plain = Bytes(dir / "plain.raw");
  ASSERT_EQ(plain.size(), 2u * kFrameSamples);
  // The first case gives neither speed nor tone, so it also pins the default of 20 words a minute:
  // 11025 * 1.2 / 20 = 661.5 samples a unit. The second is typed in lower case and must be read
  // back in capitals.
  struct Case {
    std::vector<std::string> options;
    std::string read;
    double unit;  // samples
  } cases[] = {
      {{"--cw-id", "R2ABC"}, "R2ABC", 11025 * 1.2 / 20},
      {{"--cw-id", "dl0abc/p", "--cw-wpm", "30", "--cw-tone", "800"}, "DL0ABC/P", 11025 * 1.2 / 30},
      {{"--cw-id", "UA3XYZ", "--cw-wpm", "15", "--cw-tone", "2300"}, "UA3XYZ", 11025 * 1.2 / 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    std::vector<std::string> args = {"encode", dir / "pic.png", "--frames", "2", "-o", dir / "id.raw"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ToolRun run = Cli(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<uint8_t> id = Bytes(dir / "id.raw");
    // Has to stop the test on failure: the comparison below reads plain.size() bytes from `id` and
    // would run past the end of a shorter file.
    ASSERT_GT(id.size(), plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), id.begin())) << "the frames as without the ID";
    const test::MorseReading r = test::ReadMorse(id, plain.size());
    EXPECT_EQ(r.text, c.read);
    EXPECT_NEAR(r.unit, c.unit, 0.05 * c.unit);
    // Right after the last frame, with the lead of seven units of silence.
    EXPECT_NEAR(r.first_mark - static_cast<int64_t>(plain.size()), 7 * c.unit, c.unit / 2);
  }
}

// The numbers lie one step outside the limits that the test above shows accepted: 14 and 31 beside
// 15 and 30, 799 and 2301 beside 800 and 2300.
TEST(CliCwId, BadValuesExitWithTwo) {
  TempDir dir;
  SaveGray(dir / "pic.png", GridPicture());
  struct Case {
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {{"--cw-id", "###"}, "--cw-id: '###' has no letter or digit to send in Morse"},
      {{"--cw-id", ""}, "--cw-id: '' has no letter or digit"},
      {{"--cw-id", "R2ABC", "--cw-wpm", "31"}, "--cw-wpm"},
      {{"--cw-id", "R2ABC", "--cw-wpm", "14"}, "--cw-wpm"},
      {{"--cw-id", "R2ABC", "--cw-tone", "799"}, "--cw-tone"},
      {{"--cw-id", "R2ABC", "--cw-tone", "2301"}, "--cw-tone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"encode", dir / "pic.png", "-o", dir / "id.raw"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ToolRun run = Cli(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The cases share one folder, so a file left by one of them would fail the later ones too.
    EXPECT_FALSE(std::filesystem::exists(dir / "id.raw")) << "nothing written";
  }
}

// encode --picture-text: the frames are the grid with the line drawn in
// its corner, byte for byte as the modulator makes them.
TEST(CliPictureText, EncodeDrawsTheLineInItsCorner) {
  TempDir dir;
  SaveGray(dir / "pic.png", GridPicture());
  // `text` is the line after %call is replaced. The first case names no corner and expects the
  // lower left; the second gives no call sign and expects N0CALL.
  struct Case {
    std::vector<std::string> options;
    std::string text;
    TextCorner corner;
  } cases[] = {
      {{"--picture-text", "%call", "--callsign", "R2ABC"}, "R2ABC", TextCorner::lower_left},
      {{"--picture-text", "DE %call", "--picture-corner", "upper-right"}, "DE N0CALL", TextCorner::upper_right},
      {{"--picture-text", "QSL 73", "--picture-corner", "lower-right"}, "QSL 73", TextCorner::lower_right},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> args = {"encode", dir / "pic.png", "--frames", "1", "-o", dir / "text.raw"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ToolRun run = Cli(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    TxFrame frame;
    // Filled straight at 80 x 60: each 2 x 2 block of the saved picture has a single gray, so
    // reducing it must give back exactly these levels.
    for (int r = 0; r < kTxRows; ++r)
      for (int col = 0; col < kTxColumns; ++col) frame.at(r, col) = SentLevel(r, col);
    StampPictureText(frame, c.text, c.corner);
    FrameModulator mod;
    std::atomic<bool> pattern{false};
    std::vector<uint8_t> want(kTxBlockBytes);
    // The buffer starts at full block size, then is cut to the count the modulator returns, so the
    // comparison covers length as well.
    want.resize(static_cast<size_t>(ModulateFrame(mod, frame, pattern, want.data())));
    EXPECT_EQ(Bytes(dir / "text.raw"), want);
  }
  ToolRun run = Cli({"encode", dir / "pic.png", "-o", dir / "x.raw", "--picture-text", "%call",
                     "--picture-corner", "middle"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("--picture-corner: 'middle' is not lower-left, lower-right, upper-left or upper-right"),
            std::string::npos) << run.err;
}

}  // namespace
}  // namespace morvane::testing
