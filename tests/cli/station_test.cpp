// morvane-cli station as a service meets it: the real tool on a private
// sound server, pictures played into its null sink, the server killed
// under it, and SIGTERM while a picture comes in.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/picture_file.h"
#include "support/private_pulse.h"
#include "support/temp_dir.h"
#include "tx/frame_modulator.h"

extern char** environ;

namespace morvane {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Files(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  if (!fs::exists(folder, error)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) found.push_back(entry.path());
  return found;
}

std::string Text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// The test pattern, `frames` of it, with a second of silence either side.
void WritePattern(const fs::path& path, int frames) {
  const std::atomic<bool> test_pattern{true};
  FrameModulator mod;
  std::vector<uint8_t> block(kTxBlockBytes), audio(kSampleRate, 128);
  for (int f = 0; f < frames; ++f) {
    ModulateFrame(mod, TxFrame{}, test_pattern, block.data());
    audio.insert(audio.end(), block.begin(), block.begin() + kFrameSamples);
  }
  audio.insert(audio.end(), kSampleRate, 128);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size()));
}

class Station : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.path / "pulse");
    ASSERT_TRUE(pulse_.Start()) << pulse_.log();
    WritePattern(dir_.path / "pattern.raw", 12);
  }
  void TearDown() override { Stop(SIGKILL); }

  // The tool started with the server's environment, XDG_CONFIG_HOME in
  // the test's folder, standard error into err.txt.
  void Start(std::vector<std::string> args) {
    args.insert(args.begin(), {MORVANE_CLI, "station"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"HOME=" + pulse_.home(), "XDG_RUNTIME_DIR=" + pulse_.runtime_dir(),
                                    "PULSE_SERVER=" + pulse_.server(),
                                    "XDG_CONFIG_HOME=" + dir_ / "config", "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&pid_, MORVANE_CLI, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_TRUE(WaitFor([&] { return Err().find("receiving from") != std::string::npos; }, 5000)) << Err();
  }

  // The signal sent; the exit code, or -1 when it did not end within `ms`.
  int Stop(int signal, int ms = 2000) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = 0;
    for (int waited = 0; waited <= ms; waited += 10) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
  }

  void Play(bool wait = true) {
    pulse_.Run("pacat --playback --raw --format=u8 --rate=11025 --channels=1 -d vsink " +
               (dir_ / "pattern.raw") + (wait ? " >/dev/null 2>&1" : " >/dev/null 2>&1 &"));
  }

  std::string Err() const { return Text(dir_.path / "err.txt"); }
  fs::path pictures() const { return dir_.path / "pictures"; }

  testing::TempDir dir_;
  testing::PrivatePulse pulse_{MORVANE_PRIVATE_PULSE, dir_ / "pulse"};
  pid_t pid_ = -1;
};

// Every file in the folder a whole PNG of the picture's size.
void ExpectWholePictures(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    EXPECT_EQ(file.extension(), ".png") << file << ": a file left half-written";
    EXPECT_NO_THROW(platform::ReadPictureBottomUp(file.string(), 160, 120)) << file;
  }
}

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
