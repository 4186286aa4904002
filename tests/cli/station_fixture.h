#pragma once
// morvane-cli station run by a test: the real tool on a private sound
// server, the test pattern played into its null sink.
#include <gtest/gtest.h>
#include <functional>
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

namespace fs = std::filesystem;

inline std::vector<fs::path> Files(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  if (!fs::exists(folder, error)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) found.push_back(entry.path());
  return found;
}

inline std::string Text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> Lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool WaitFor(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// The test pattern, `frames` of it, with a second of silence either side.
inline void WritePattern(const fs::path& path, int frames) {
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

class StationRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.path / "pulse");
    ASSERT_TRUE(pulse_.Start()) << pulse_.log();
    WritePattern(dir_.path / "pattern.raw", 12);
  }
  void TearDown() override { Stop(SIGKILL); }

  // The tool started with the server's environment, XDG_CONFIG_HOME in
  // the test's folder, standard error into err.txt.
  void Start(std::vector<std::string> args, const std::string& until = "receiving from") {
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
    ASSERT_TRUE(WaitFor([&] { return Err().find(until) != std::string::npos; }, 5000)) << Err();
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
inline void ExpectWholePictures(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    EXPECT_EQ(file.extension(), ".png") << file << ": a file left half-written";
    EXPECT_NO_THROW(platform::ReadPictureBottomUp(file.string(), 160, 120)) << file;
  }
}

}  // namespace morvane
