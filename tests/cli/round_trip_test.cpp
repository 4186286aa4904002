// A picture encoded to audio and decoded again comes back, through the
// program's own WAV and through 44.1 and 48 kHz 16-bit files.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>

#include "cli_test_support.h"

namespace morvane::testing {
namespace {

// Reads the stored sample bytes with no conversion, so silence stays 128. One byte per frame holds
// only for mono 8-bit audio, which is what the encoder's WAV has to be here. The function returns
// a value, so it cannot use ASSERT: a file that does not open is recorded as a failure and gives
// an empty vector.
std::vector<uint8_t> WavBytes(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path;
  if (!file) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(info.frames));
  sf_read_raw(file, bytes.data(), info.frames);
  sf_close(file);
  return bytes;
}

// The 11025 Hz bytes as a 16-bit file at another rate, the way a sound
// editor would convert it.
void ConvertTo(const std::string& wav, int rate, const std::string& out) {
  std::vector<uint8_t> bytes = WavBytes(wav);
  std::vector<float> in(bytes.size());
  // Unsigned 8-bit audio is centred on 128: byte 0 becomes -1.0, 128 becomes 0 and 255 about
  // 0.992.
  for (size_t i = 0; i < bytes.size(); ++i) in[i] = (bytes[i] - 128) / 128.0f;
  // The product is taken in size_t before the division, so the ratio is not rounded first: 79200
  // samples at 48000 Hz give 344816, plus 64 spare for rounding in the resampler.
  std::vector<float> converted(in.size() * rate / 11025 + 64);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  size_t made = 0;
  // soxr returns a null error on success and puts the number of samples produced in made.
  ASSERT_EQ(soxr_oneshot(11025, rate, 1, in.data(), in.size(), nullptr, converted.data(),
                         converted.size(), &made, nullptr, &quality, nullptr),
            nullptr);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(out.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  // Resampling can overshoot full scale at sharp edges; with clipping on, such samples stay at the
  // 16-bit limit instead of wrapping to the opposite sign.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // Only the samples produced are written, not the spare room at the end of the buffer.
  const auto frames = static_cast<sf_count_t>(made);
  ASSERT_EQ(sf_write_float(file, converted.data(), frames), frames);
  sf_close(file);
}

TEST(RoundTrip, PictureComesBackThroughTheProgramsWav) {
  TempDir dir;
  SaveGray(dir / "grid.png", GridPicture());
  ToolRun encode = Cli({"encode", dir / "grid.png", "-o", dir / "grid.wav"});
  ASSERT_EQ(encode.exit_code, 0) << encode.err;
  // With no --frames option the encoder sends ten frames of 7920 samples.
  EXPECT_EQ(WavBytes(dir / "grid.wav").size(), 10u * 7920);
  ToolRun decode = Cli({"decode", dir / "grid.wav", "-o", dir / "back.png"});
  ASSERT_EQ(decode.exit_code, 0) << decode.err;
  ExpectGridReceived(LoadGray(dir / "back.png"), 12);
}

TEST(RoundTrip, PictureComesBackThroughSoundCardRates) {
  TempDir dir;
  SaveGray(dir / "grid.png", GridPicture());
  ASSERT_EQ(Cli({"encode", dir / "grid.png", "-o", dir / "grid.wav"}).exit_code, 0);
  ASSERT_EQ(Cli({"decode", dir / "grid.wav", "-o", dir / "back.png"}).exit_code, 0);
  // The reference is the decoded 11025 Hz file, not the drawn grid, so losses common to both paths
  // do not count as difference.
  const Gray direct = LoadGray(dir / "back.png");
  // 44100 is exactly four times 11025, while 48000 is 640/147 times it, so both a whole and a
  // fractional ratio are tried.
  for (int rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    const std::string name = "grid" + std::to_string(rate);
    ConvertTo(dir / "grid.wav", rate, dir / (name + ".wav"));
    ToolRun decode = Cli({"decode", dir / (name + ".wav"), "-o", dir / (name + ".png")});
    ASSERT_EQ(decode.exit_code, 0) << decode.err;
    const Gray converted = LoadGray(dir / (name + ".png"));
    ExpectGridReceived(converted, 12);
    // Within half a gray level, on average, of the picture at 11025 Hz.
    ASSERT_EQ(converted.size(), direct.size());
    double difference = 0;
    // Over 160 x 120 pixels the limit of 0.5 allows a summed difference of just under 9600.
    for (size_t i = 0; i < direct.size(); ++i) difference += std::abs(direct[i] - converted[i]);
    EXPECT_LT(difference / direct.size(), 0.5);
  }
}

// The picture is stretched 4 times across but 2 times down, so the blocks only line up again if
// each axis is scaled on its own.
TEST(RoundTrip, OtherSizesAreScaledToTheCameraFrame) {
  TempDir dir;
  // The grid drawn at 640 x 240 scales back to the same 160 x 120 blocks.
  Gray grid = GridPicture();
  std::vector<uint8_t> big(640 * 240 * 3);
  // Each source pixel fills a 4 x 2 area: x 10, y 5 takes column 2 of row 2, index 322. The same
  // value in all three bytes keeps it gray.
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 640; ++x)
      std::fill_n(&big[(y * 640 + x) * 3], 3, grid[(y / 2) * 160 + x / 4]);
  platform::WritePicture(dir / "big.bmp", big.data(), 640, 240);
  ASSERT_EQ(Cli({"encode", dir / "big.bmp", "-o", dir / "big.wav"}).exit_code, 0);
  ASSERT_EQ(Cli({"decode", dir / "big.wav", "-o", dir / "back.ppm"}).exit_code, 0);
  ExpectGridReceived(LoadGray(dir / "back.ppm"), 16);
}

TEST(RoundTrip, TestPatternSendsTheRampWhateverThePicture) {
  TempDir dir;
  SaveGray(dir / "grid.png", GridPicture());
  SaveGray(dir / "black.png", Gray(160 * 120, 0));
  for (const char* name : {"grid", "black"})
    ASSERT_EQ(Cli({"encode", dir / (std::string(name) + ".png"), "--test-pattern", "--frames", "3",
                   "-o", dir / (std::string(name) + ".raw")})
                  .exit_code,
              0);
  // Raw output has no header, so the file size is the sample count: 3 x 7920 = 23760.
  std::vector<uint8_t> grid = ReadBytes(dir / "grid.raw");
  EXPECT_EQ(grid.size(), 3u * 7920);
  EXPECT_EQ(grid, ReadBytes(dir / "black.raw"));
  ASSERT_EQ(Cli({"decode", dir / "grid.raw", "-o", dir / "ramp.png"}).exit_code, 0);
  Gray ramp = LoadGray(dir / "ramp.png");
  // Slot k sends 3k: gray rises from left to right on every line.
  for (int row : {10, 60, 110})
    for (int c = 10; c + 10 < 80; c += 10) {
      // Slots ten apart differ by 30 in what they send, such as 30 and 60 for slots 10 and 20.
      // Comparing differences rather than levels leaves out a constant brightness offset. The last
      // pair is slots 60 and 70.
      int left = ramp[row * 160 + ReceivedColumn(c)];
      int right = ramp[row * 160 + ReceivedColumn(c + 10)];
      EXPECT_NEAR(right - left, ReceivedLevel(30) - ReceivedLevel(0), 6) << row << " " << c;
    }
}

}  // namespace
}  // namespace morvane::testing
