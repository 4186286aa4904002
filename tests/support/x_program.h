#pragma once
// The real program under the test's own X server, its COM1 a
// pseudo-terminal whose modem lines the preloaded shim provides and logs:
// starting it, finding and focusing its windows, keying it and ending it.
// The test program defines MORVANE_APP and MORVANE_MODEM_SHIM.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <QRect>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/shim_log.h"
#include "support/temp_dir.h"
#include "support/x_session.h"

namespace morvane::testing {

// "&Файл", then right to "Установки" with its first item lit.
inline const std::string kSettingsMenu = "alt+Cyrillic_ef Right";
inline const std::string kComOneKeys = kSettingsMenu + " Down Right Return";  // "РТТ порт" > "COM1"
inline const std::string kTxKeys = kSettingsMenu + " Down Down Down Down Down Return";  // "TX"
inline const std::string kExitKeys = "alt+Cyrillic_ef Return";  // "&Файл" > "Выход"

class XProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    device_ = name;
    log_ = dir_ / "modem.log";
  }
  void TearDown() override {
    if (pid_ > 0) WaitFor(pid_, std::chrono::milliseconds(0));
    close(slave_);
    close(master_);
  }

  // Where the program finds its sound server and its home.
  virtual std::vector<std::string> SoundEnvironment() const = 0;

  // Starts the program with `args`, in the test's folder; `env` comes last.
  void StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {MORVANE_APP};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = {
        "LD_PRELOAD=" MORVANE_MODEM_SHIM, "MORVANE_MODEM_LOG=" + log_, "MORVANE_COM1=" + device_,
        // The station settings of this test alone.
        "XDG_CONFIG_HOME=" + dir_ / "config"};
    const std::vector<std::string> sound = SoundEnvironment();
    environment.insert(environment.end(), sound.begin(), sound.end());
    environment.insert(environment.end(), env.begin(), env.end());
    pid_ = Spawn(argv, environment, dir_ / "out", dir_.path.string());
  }

  // What the program wrote on its standard output and error.
  std::string Out() const { return ReadFile(dir_ / "out"); }

  // Sends `sig` and waits for the end: the exit code (see WaitFor).
  int Stop(int sig = SIGTERM, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    kill(pid_, sig);
    return Ended(limit);
  }
  // Waits for the end without a signal: the exit code (see WaitFor).
  int Ended(std::chrono::milliseconds limit) {
    const int code = WaitFor(pid_, limit);
    pid_ = -1;
    return code;
  }

  // The visible window named `name` exactly, once it shows (`tenths` of a
  // second at most); empty if it never did.
  static std::string WaitForWindow(const std::string& name, int tenths) {
    for (int i = 0; i < tenths; ++i) {
      const std::string id =
          Shell("xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null | head -1");
      if (!id.empty()) return id;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }

  static bool Focus(const std::string& window) {
    return std::system(("xdotool windowfocus --sync " + window).c_str()) == 0;
  }

  // The program's window once it shows (10 s at most), focused; empty (and
  // the test failed, saying why) when it never showed or cannot take the focus.
  std::string FocusedWindow() {
    const std::string window = WaitForWindow("Morvane", 100);
    if (window.empty()) {
      ADD_FAILURE() << "no window; program: " << WaitFor(pid_, std::chrono::milliseconds(0)) << ", "
                    << Out() << Shell("xdotool search --name . getwindowname %@ 2>&1");
      return "";
    }
    if (!Focus(window)) {
      ADD_FAILURE() << "the window takes no focus";
      return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return window;
  }

  // The "error" box once it shows (`tenths` of a second at most), closed
  // by Return, then `window` focused again. Call it in
  // ASSERT_NO_FATAL_FAILURE: it fails when no box shows.
  void CloseErrorBox(const std::string& window, int tenths) {
    const std::string box = WaitForWindow("error", tenths);
    ASSERT_FALSE(box.empty()) << "no error box; " << Out();
    ASSERT_TRUE(Focus(box));
    Keys("Return");
    ASSERT_TRUE(Focus(window));
  }

  // Keys to the focused window, one after another.
  void Keys(const std::string& keys) { ASSERT_TRUE(testing::Keys(keys)) << keys; }

  bool WaitForLog(const Lines& want, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (ReadLog(log_) == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The window's outer rectangle on the screen.
  static QRect Geometry(const std::string& window) {
    std::istringstream geometry(Shell("xwininfo -id " + window +
                                      " | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left "
                                      "Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'"));
    int x = 0, y = 0, width = 0, height = 0;
    geometry >> x >> y >> width >> height;
    return {x, y, width, height};
  }

  TempDir dir_;
  std::string device_, log_;
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
};

}  // namespace morvane::testing
