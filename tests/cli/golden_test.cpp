// The exact bytes of the signal and of the received picture, pinned by
// their SHA-256: any change of them, on any compiler or machine, fails
// here. The hashes are those of the bytes the bit-exact tests have checked
// against the plain operations and std::sin.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "cli_test_support.h"

namespace morvane::testing {
namespace {

std::string Sha256(const std::vector<uint8_t>& bytes) {
  return QCryptographicHash::hash(
             QByteArrayView(reinterpret_cast<const char*>(bytes.data()),
                            static_cast<qsizetype>(bytes.size())),
             QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// A camera-sized colour picture in which every pixel differs from its
// neighbours, so that the reduction to 80 x 60 gray and every level of the
// modulator show in the signal.
void SaveBusyPicture(const std::string& path) {
  std::vector<uint8_t> bgr(160 * 120 * 3);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      uint8_t* p = &bgr[(y * 160 + x) * 3];
      p[0] = static_cast<uint8_t>(3 * x + y);
      p[1] = static_cast<uint8_t>((2 * y) ^ x);
      p[2] = static_cast<uint8_t>((x * y) % 251);
    }
  platform::WritePicture(path, bgr.data(), 160, 120);
}

// Noise at full scale from a fixed seed.
void AppendNoise(std::vector<uint8_t>& bytes, size_t count, uint32_t seed) {
  for (size_t n = 0; n < count; ++n) {
    seed = seed * 1664525u + 1013904223u;
    bytes.push_back(static_cast<uint8_t>(seed >> 24));
  }
}

class Golden : public ::testing::Test {
 protected:
  void SetUp() override { SaveBusyPicture(dir / "busy.ppm"); }

  // The encoded signal as headerless bytes; the folder holds no settings.
  std::vector<uint8_t> Encode(std::vector<std::string> extra) {
    std::vector<std::string> args = {"encode", dir / "busy.ppm", "-o", dir / "signal.raw"};
    args.insert(args.end(), extra.begin(), extra.end());
    ToolRun run = Cli(args, InFolder());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return ReadBytes(dir / "signal.raw");
  }

  ToolOptions InFolder() const {
    ToolOptions options;
    options.cwd = dir.path.string();
    return options;
  }

  TempDir dir;
};

TEST_F(Golden, EncodedSignal) {
  const std::vector<uint8_t> signal = Encode({});
  EXPECT_EQ(signal.size(), 10u * 7920);
  EXPECT_EQ(Sha256(signal), "ba71f17bb78a1cf0fba274655797cd3cf9f0d71a479e09f7ba0f08a4d30ea90a");
}

TEST_F(Golden, EncodedTestPattern) {
  const std::vector<uint8_t> signal = Encode({"--test-pattern", "--frames", "3"});
  EXPECT_EQ(signal.size(), 3u * 7920);
  EXPECT_EQ(Sha256(signal), "aaa27eba28d27514a4d3ca9a24867efc39b0896a4f6b354a2e74de02600557ff");
}

TEST_F(Golden, DecodedPictureAndFrameEnds) {
  // Noise, the frames, a stop in the middle of a line into silence, the
  // extremes held, and the frames once more with a faint copy of them.
  const std::vector<uint8_t> frames = Encode({});
  ASSERT_EQ(frames.size(), 10u * 7920);
  std::vector<uint8_t> signal;
  AppendNoise(signal, 5000, 7);
  signal.insert(signal.end(), frames.begin(), frames.begin() + 4 * 7920 + 3 * 132 + 57);
  signal.insert(signal.end(), 3000, 128);
  signal.insert(signal.end(), 400, 255);
  signal.insert(signal.end(), 400, 0);
  signal.insert(signal.end(), frames.begin(), frames.end());
  for (size_t n = 0; n < 3 * 7920; ++n)
    signal.push_back(static_cast<uint8_t>(128 + (frames[n] - 128) / 16));
  AppendNoise(signal, 1000, 11);
  WriteBytes(dir / "received.raw", signal);

  ToolRun run = Cli({"decode", dir / "received.raw", "-o", dir / "picture.ppm", "--log",
                     dir / "frames.jsonl"},
                    InFolder());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<uint8_t> log = ReadBytes(dir / "frames.jsonl");
  EXPECT_GT(std::count(log.begin(), log.end(), '\n'), 20);
  EXPECT_EQ(Sha256(ReadBytes(dir / "picture.ppm")),
            "a001f85be734fc5b53f81eadebc6c3f2728f789229f21dbf46536be5f10aabd7");
  EXPECT_EQ(Sha256(log), "5eff8f42587b999f39ef7177dc8d7e77da0fa2604d3158353f4ed3b9f3e1c0bc");
}

}  // namespace
}  // namespace morvane::testing
