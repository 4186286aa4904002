#pragma once
// A test's own sound surroundings: a fresh folder with a private sound
// server in it (its null sink is "vsink") and the settings' folder
// (XDG_CONFIG_HOME) inside it, for the program in this process or for one
// the test starts.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/private_pulse.h"
#include "support/temp_dir.h"

namespace morvane::testing {

class SoundRoom {
 public:
  // `script` is private_pulse.sh.
  explicit SoundRoom(std::string script) : pulse(std::move(script), dir / "pulse") {}
  ~SoundRoom() {
    pulse.Kill(SIGTERM);
    if (!used_) return;
    if (old_config_)
      setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  SoundRoom(const SoundRoom&) = delete;
  SoundRoom& operator=(const SoundRoom&) = delete;

  // The server started; false (pulse.log() says why) when it does not.
  bool Start() {
    std::filesystem::create_directories(dir.path / "pulse");
    return pulse.Start();
  }

  std::filesystem::path config() const { return dir.path / "config"; }
  std::filesystem::path pictures() const { return dir.path / "pictures"; }

  // This process on the server, its settings in the folder; XDG_CONFIG_HOME
  // put back at the end.
  void Use() {
    pulse.Use();
    if (!used_) {
      const char* config = std::getenv("XDG_CONFIG_HOME");
      if (config) old_config_ = config;
      used_ = true;
    }
    setenv("XDG_CONFIG_HOME", config().c_str(), 1);
  }

  // The environment of a program the test starts: the server's and the
  // settings' folder.
  std::vector<std::string> Environment() const {
    return {"HOME=" + pulse.home(), "XDG_RUNTIME_DIR=" + pulse.runtime_dir(), "PULSE_SERVER=" + pulse.server(),
            "XDG_CONFIG_HOME=" + config().string(), "PATH=/usr/bin:/bin"};
  }

  // `sound` played into the sink: a .wav by paplay, anything else as raw
  // 8-bit 11025 Hz mono; until it has played, or in the background.
  void Play(const std::filesystem::path& sound, bool wait = true) const {
    const std::string player = sound.extension() == ".wav"
                                   ? "paplay -d vsink "
                                   : "pacat --playback --raw --format=u8 --rate=11025 --channels=1 -d vsink ";
    pulse.Run(player + "'" + sound.string() + "'" + (wait ? " >/dev/null 2>&1" : " >/dev/null 2>&1 &"));
  }

  TempDir dir;
  PrivatePulse pulse;

 private:
  bool used_ = false;
  std::optional<std::string> old_config_;
};

}  // namespace morvane::testing
