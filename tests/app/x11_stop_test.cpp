// The real program in its own X server (Xvfb), driven by keys (xdotool)
// into each of its modal dialogs and boxes, then ended by a stop signal;
// its PTT port a pseudo-terminal whose modem lines the preloaded shim
// provides and logs. No sound server: the loopback card, or none at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/shim_log.h"
#include "support/temp_dir.h"
#include "support/x_program.h"
#include "support/x_session.h"

namespace morvane {
namespace {

using namespace morvane::testing;
using namespace std::chrono_literals;

class X11Stop : public testing::XProgramTest {
 protected:
  // An X server of this test's own (the program comes and goes once a case).
  static void SetUpTestSuite() { started_ = xvfb_.Ensure(11); }
  static void TearDownTestSuite() { xvfb_.Stop(); }

  void SetUp() override {
    ASSERT_TRUE(started_) << "Xvfb did not start";
    XProgramTest::SetUp();
  }

  std::vector<std::string> SoundEnvironment() const override {
    return {"HOME=" + (dir_ / "home"), "XDG_RUNTIME_DIR=" + (dir_ / "run"),
            "PULSE_SERVER=unix:" + (dir_ / "no-server")};
  }

  static testing::Xvfb xvfb_;
  static bool started_;
};

testing::Xvfb X11Stop::xvfb_{"800x600x24"};
bool X11Stop::started_ = false;

// Every modal dialog and box the real program can show, open when SIGTERM,
// SIGINT or SIGHUP comes, keyed on COM1 and not: the program ends with 0
// (no crash with a dialog of the capture pane open), and a keyed radio
// drops RTS, then DTR, and closes the port before the end.
TEST_F(X11Stop, AStopSignalEndsWhateverDialogIsOpen) {
  QImage gray(160, 120, QImage::Format_RGB32);
  gray.fill(qRgb(128, 128, 128));
  const std::string ok = dir_ / "ok.png", bad = dir_ / "bad.png";
  ASSERT_TRUE(gray.save(QString::fromStdString(ok)));
  testing::WriteBytes(bad, {1, 2, 3});
  const std::vector<std::string> no_sound;  // the default: a sound server that is not there
  // With the picture file connected "Видео Установки..." is one more item.
  const std::string& settings = testing::kSettingsMenu;
  struct Case {
    const char* dialog;
    std::vector<std::string> args, env;
    std::string key, open;  // keys that key COM1 and TX, then open it ("-": none)
    bool at_start;          // it shows by itself, the main window blocked
  };
  const Case cases[] = {
      {"RX установки", {"--loopback"}, {}, "Down Right Return|Down Down Down Down Down Return",
       "Down Down Down Return", false},
      {"RX-TX управление", {"--loopback"}, {}, "Down Right Return|Down Down Down Down Down Return",
       "Down Down Down Down Return", false},
      {"О программе...", {"--loopback"}, {}, "Down Right Return|Down Down Down Down Down Return",
       "", false},
      {"the picture file's chooser", {"--loopback", "--picture", ok}, {},
       "Down Down Right Return|Down Down Down Down Down Down Return", "Down Return", false},
      {"could not read the chosen picture", {"--loopback", "--picture", ok}, {},
       "Down Down Right Return|Down Down Down Down Down Down Return", "Down Return", false},
      {"could not read the --picture", {"--loopback", "--picture", bad}, {}, "", "-", false},
      {"could not start recording", {}, no_sound, "", "", true},
      {"dsinit failed", {}, no_sound, "", "", true},
  };
  // The visible windows of the program but `main`.
  const auto others = [&](const std::string& main) {
    std::vector<std::string> found;
    std::istringstream ids(Shell("xdotool search --onlyvisible --pid " + std::to_string(pid_) +
                                 " 2>/dev/null"));
    for (std::string id; ids >> id;)
      if (id != main) found.push_back(id);
    return found;
  };
  const auto wait_for_another = [&](const std::string& main) {
    for (int i = 0; i < 100; ++i) {
      if (!others(main).empty()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  for (const Case& c : cases) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
      for (const bool keyed : {false, true}) {
        if (keyed && c.key.empty()) continue;
        SCOPED_TRACE(std::string(c.dialog) + ", " + strsignal(sig) + (keyed ? ", keyed" : ""));
        std::remove(log_.c_str());
        StartProgram(c.args, c.env);
        std::string window;
        if (c.at_start) {
          ASSERT_TRUE(wait_for_another("")) << Out();
          if (std::string(c.dialog) == "dsinit failed") {
            // Past "could not start recording", then "TX".
            for (const std::string& w : others("")) Shell("xdotool windowfocus --sync " + w);
            Keys("Return");
            window = FocusedWindow();
            ASSERT_FALSE(window.empty());
            Keys(testing::kTxKeys);
          }
        } else {
          window = FocusedWindow();
          ASSERT_FALSE(window.empty());
          if (keyed) {
            const std::string both = c.key;
            Keys(settings + " " + both.substr(0, both.find('|')));
            Keys(settings + " " + both.substr(both.find('|') + 1));
            ASSERT_TRUE(WaitForLog(Concat(kOpened, {"RTS 1", "DTR 1"}), 5s)) << Out();
          }
          if (c.open.empty())
            Keys("alt+Cyrillic_i Return");  // "&Инфо" > "О программе..."
          else if (c.open != "-")  // "-": it comes by itself
            Keys(settings + " " + c.open);
          if (std::string(c.dialog) == "could not read the chosen picture") {
            ASSERT_EQ(std::system(("xdotool type --delay 20 '" + bad + "'").c_str()), 0);
            Keys("Return");
          }
        }
        ASSERT_TRUE(wait_for_another(window)) << "the dialog shows";
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(Stop(sig), 0) << Out();
        EXPECT_EQ(ReadLog(log_), keyed ? Concat(kOpened, {"RTS 1", "DTR 1", "RTS 0", "DTR 0",
                                                          "close hupcl"})
                                       : Lines{});
      }
    }
  }
}

}  // namespace
}  // namespace morvane
