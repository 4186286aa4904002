// The desktop program in-process (offscreen) on a private sound server,
// automatic saving on (--autosave, every 5 s): noise played into the sink
// saves no picture; the test pattern sent at 10 dB after it is saved.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/desktop.h"
#include "support/channel_simulator.h"
#include "support/qt_app.h"
#include "support/sound_room.h"
#include "support/test_noise.h"
#include "support/test_pattern.h"

namespace morvane {
namespace {

using testing::SpinUntil;

int PicturesIn(const std::filesystem::path& folder) {
  int n = 0;
  if (!std::filesystem::exists(folder)) return 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".png") ++n;
  return n;
}

// The gray test pattern through a channel at `snr_db`, with the channel's
// noise for `around` seconds before and after it.
std::vector<uint8_t> TestPatternAt(double snr_db, int frames, double around) {
  const std::vector<uint8_t> sent = testing::TestPatternSound(frames);
  testing::ChannelConditions c;
  c.snr_db = snr_db;
  const std::vector<uint8_t> received = testing::SimulateChannel(sent, c);
  double power = 0.0;
  for (uint8_t b : sent) power += (b - 128.0) * (b - 128.0);
  power /= static_cast<double>(sent.size());
  const double noise_dbfs =
      10.0 * std::log10(power / std::pow(10.0, snr_db / 10.0) * (kSampleRate / 2.0) / 2500.0 / (128.0 * 128.0));
  std::vector<uint8_t> audio = testing::WhiteNoise(around, noise_dbfs, 21);
  const std::vector<uint8_t> after = testing::WhiteNoise(around, noise_dbfs, 22);
  audio.insert(audio.end(), received.begin(), received.end());
  audio.insert(audio.end(), after.begin(), after.end());
  return audio;
}

TEST(NoiseOnTheInput, SavesNoPictureAPictureAt10DbIsSaved) {
  testing::App();
  testing::SoundRoom room(MORVANE_PRIVATE_PULSE);
  const testing::TempDir& dir = room.dir;
  ASSERT_TRUE(room.Start()) << room.pulse.log();
  room.Use();
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);

  // No box is expected; one that comes is noted and closed.
  testing::BoxesClosed boxes;

  ProgramOptions options;
  options.callsign = kDefaultCallsign;
  options.autosave = true;
  options.pictures = dir / "pictures";
  auto desktop = std::make_unique<morvane::Desktop>(
      options, [](Program& p) { p.station_core.autosave_seconds = 5; });
  desktop->Start();
  Program& p = desktop->program();
  ASSERT_TRUE(p.app.receiver_running) << ::testing::PrintToString(boxes.texts);

  // Noise as loud as the sound card takes it without clipping much, for
  // long enough that sync-threshold crossings alone made several
  // "receptions" of it.
  const std::filesystem::path noise = dir / "noise.raw";
  testing::WriteRaw(noise, testing::WhiteNoise(45, -16, 7));
  room.Play(noise, false);
  // Its 45 s, and the 3 s after which a reception would end and be saved.
  SpinUntil([] { return false; }, 49000);
  EXPECT_GT(p.station_core.log.frames, 40u) << "the receiver heard it";
  EXPECT_EQ(PicturesIn(dir / "pictures"), 0);
  EXPECT_FALSE(p.station_core.log.reception);

  const std::filesystem::path pattern = dir / "pattern.raw";
  testing::WriteRaw(pattern, TestPatternAt(10.0, 15, 2.0));
  room.Play(pattern, false);
  EXPECT_TRUE(SpinUntil([&] { return PicturesIn(dir / "pictures") >= 1; }, 25000))
      << "the test pattern at 10 dB";
  EXPECT_EQ(boxes.texts, std::vector<std::string>{});

  desktop.reset();
  std::filesystem::current_path(old_cwd);
}

}  // namespace
}  // namespace morvane
