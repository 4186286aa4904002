// encode --cw-id: the call sign in Morse after the last frame of the file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cli_test_support.h"
#include "support/morse_decoder.h"

namespace morvane::testing {
namespace {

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
    ASSERT_GT(id.size(), plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), id.begin())) << "the frames as without the ID";
    const test::MorseReading r = test::ReadMorse(id, plain.size());
    EXPECT_EQ(r.text, c.read);
    EXPECT_NEAR(r.unit, c.unit, 0.05 * c.unit);
    // Right after the last frame, with the lead of seven units of silence.
    EXPECT_NEAR(r.first_mark - static_cast<int64_t>(plain.size()), 7 * c.unit, c.unit / 2);
  }
}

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
    EXPECT_FALSE(std::filesystem::exists(dir / "id.raw")) << "nothing written";
  }
}

}  // namespace
}  // namespace morvane::testing
