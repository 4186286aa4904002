#pragma once
// morvane-cli station run by a test: the real tool on a private sound
// server, the test pattern played into its null sink.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/picture_file.h"
#include "support/sound_room.h"
#include "support/test_pattern.h"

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
  testing::WriteRaw(path, testing::TestPatternSound(frames, kSampleRate, kSampleRate));
}

// A loopback port no one listens on now.
inline int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A JSON field's text as it stands ("searching", 42, null), the first
// after `from`.
inline std::string Field(const std::string& json, const std::string& name, size_t from = 0) {
  const size_t at = json.find("\"" + name + "\":", from);
  if (at == std::string::npos) return "";
  size_t begin = at + name.size() + 3;
  if (json[begin] == '"') return json.substr(begin + 1, json.find('"', begin + 1) - begin - 1);
  return json.substr(begin, json.find_first_of(",}", begin) - begin);
}

class StationRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(room_.Start()) << pulse_.log();
    WritePattern(dir_.path / "pattern.raw", 12);
  }
  void TearDown() override { Stop(SIGKILL); }

  // The tool started with the server's environment, XDG_CONFIG_HOME in
  // the test's folder and `more` environment, standard error into err.txt;
  // back once standard error says `until`.
  void Start(std::vector<std::string> args, const std::string& until = "receiving from",
             const std::vector<std::string>& more = {}) {
    args.insert(args.begin(), {MORVANE_CLI, "station"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = room_.Environment();
    env.insert(env.end(), more.begin(), more.end());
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

  void Play(bool wait = true) { room_.Play(dir_.path / "pattern.raw", wait); }

  std::string Err() const { return Text(dir_.path / "err.txt"); }
  fs::path pictures() const { return room_.pictures(); }

  testing::SoundRoom room_{MORVANE_PRIVATE_PULSE};
  testing::TempDir& dir_ = room_.dir;
  testing::PrivatePulse& pulse_ = room_.pulse;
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
