// morvane-cli station as a service meets it: the real tool on a private
// sound server, pictures played into its null sink, the server killed
// under it, and SIGTERM while a picture comes in.
#include "support/temp_dir.h"
#include "cli/station_fixture.h"

namespace morvane {
namespace {

class Station : public StationRun {};

TEST_F(Station, SavesEachReceptionThroughServerRestartsAndLogsIt) {
  fs::create_directories(dir_.path / "config/morvane");
  std::ofstream(dir_.path / "config/morvane/station.ini")
      << "[station]\ncallsign=TEST1\n\n[receive]\nreceiver=enhanced\naverage=1\nsquelch_db=3\n";
  Start({"--pictures", pictures().string(), "--log", dir_ / "receptions.jsonl"});
  EXPECT_NE(Err().find("with the enhanced receiver"), std::string::npos) << "station.ini read: " << Err();

  Play();
  ASSERT_TRUE(WaitFor([&] { return Files(pictures()).size() == 1; }, 6000)) << Err();

  // The sound server gone three times in a row: said, tried again, back.
  for (int k = 0; k < 3; ++k) {
    pulse_.Kill(SIGKILL);
    // A killed server's pid file names it until it is reaped.
    fs::remove(fs::path(pulse_.runtime_dir()) / "pulse/pid");
    ASSERT_TRUE(pulse_.Start()) << pulse_.log();
  }
  ASSERT_TRUE(WaitFor([&] { return Err().find("the sound input is back") != std::string::npos; }, 6000))
      << Err();
  EXPECT_NE(Err().find("the sound input stopped: "), std::string::npos) << Err();
  // Back for good once the last retry has come round.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  Play();
  EXPECT_TRUE(WaitFor([&] { return Files(pictures()).size() == 2; }, 6000)) << "saving goes on\n" << Err();

  // SIGTERM in the middle of a picture: it ends within 2 s, the
  // reception's picture saved, nothing half-written.
  Play(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));
  EXPECT_EQ(Stop(SIGTERM), 0) << Err();
  const std::vector<fs::path> files = Files(pictures());
  EXPECT_EQ(files.size(), 3u) << Err();
  ExpectWholePictures(files);

  // One line a reception, each naming its last picture, there in the folder.
  const std::vector<std::string> lines = Lines(dir_.path / "receptions.jsonl");
  ASSERT_EQ(lines.size(), 3u) << Text(dir_.path / "receptions.jsonl");
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
    EXPECT_NE(line.find("\"callsign\":\"TEST1\""), std::string::npos);
    EXPECT_NE(line.find("\"receiver\":\"enhanced\""), std::string::npos);
    const size_t at = line.find("\"last_picture\":\"");
    ASSERT_NE(at, std::string::npos);
    const std::string name = line.substr(at + 16, line.find('"', at + 16) - at - 16);
    EXPECT_TRUE(fs::exists(pictures() / name)) << name;
  }
}

TEST_F(Station, OptionsOverTheStationSettingsAndNoiseSavesNothing) {
  fs::create_directories(dir_.path / "config/morvane");
  std::ofstream(dir_.path / "config/morvane/station.ini") << "[receive]\nreceiver=enhanced\nsquelch_db=x\n";
  // The squelch at its top: the clean pattern reads near 20 dB, still above.
  Start({"--pictures", pictures().string(), "--receiver", "exact", "--squelch", "15",
         "--autosave-interval", "5"});
  EXPECT_NE(Err().find("with the exact receiver"), std::string::npos) << Err();
  EXPECT_NE(Err().find("station.ini: receive/squelch_db is 'x', not 0 to 15"), std::string::npos) << Err();
  // Silence alone: nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_TRUE(Files(pictures()).empty());
  Play();
  EXPECT_TRUE(WaitFor([&] { return !Files(pictures()).empty(); }, 6000)) << Err();
  EXPECT_EQ(Stop(SIGINT), 0);
  ExpectWholePictures(Files(pictures()));
}

TEST_F(Station, NoSoundServerIsWaitedForNotAnEnd) {
  pulse_.Kill(SIGKILL);
  Start({"--pictures", pictures().string()});
  EXPECT_TRUE(WaitFor([&] { return Err().find("trying again every 2 s") != std::string::npos; }, 3000))
      << Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_TRUE(pulse_.Start()) << pulse_.log();
  EXPECT_TRUE(WaitFor([&] { return Err().find("the sound input is back") != std::string::npos; }, 5000))
      << Err();
  Play();
  EXPECT_TRUE(WaitFor([&] { return !Files(pictures()).empty(); }, 6000)) << Err();
  EXPECT_EQ(Stop(SIGHUP), 0);
}

}  // namespace
}  // namespace morvane
