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

namespace morvane {
namespace {

using namespace morvane::testing;
using namespace std::chrono_literals;

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Exit code, 1000 + signal, or -1 after `limit` (then killed).
int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

class X11Stop : public ::testing::Test {
 protected:
  // An X server of this test's own, told not to reset when its last client
  // goes (the program comes and goes once a case).
  static void SetUpTestSuite() {
    for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) {
      const int number = 100 + static_cast<int>((getpid() * 11 + attempt * 137) % 800);
      int fds[2];
      if (pipe(fds) != 0) return;
      xvfb_ = fork();
      if (xvfb_ == 0) {
        close(fds[0]);
        const std::string display = ":" + std::to_string(number), fd = std::to_string(fds[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
               "800x600x24", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(126);
      }
      close(fds[1]);
      char said[16] = {};
      const ssize_t n = read(fds[0], said, sizeof said - 1);
      close(fds[0]);
      const std::string display = ":" + std::to_string(number);
      if (n > 0 && std::system(("xdpyinfo -display " + display + " >/dev/null 2>&1").c_str()) == 0) {
        display_ = display;
      } else {
        kill(xvfb_, SIGTERM);
        waitpid(xvfb_, nullptr, 0);
        xvfb_ = -1;
      }
    }
    if (!display_.empty()) setenv("DISPLAY", display_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }

  void SetUp() override {
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    device_ = name;
    log_ = dir_ / "modem.log";
  }
  void TearDown() override {
    if (pid_ > 0) WaitFor(pid_, 0ms);
    close(slave_);
    close(master_);
  }

  void StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv = {MORVANE_APP};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = {
        "LD_PRELOAD=" MORVANE_MODEM_SHIM, "MORVANE_MODEM_LOG=" + log_, "MORVANE_COM1=" + device_,
        "HOME=" + (dir_ / "home"), "XDG_CONFIG_HOME=" + (dir_ / "config"),
        "XDG_RUNTIME_DIR=" + (dir_ / "run"), "PULSE_SERVER=unix:" + (dir_ / "no-server")};
    environment.insert(environment.end(), env.begin(), env.end());
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open((dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      dup2(out, 1);
      dup2(out, 2);
      if (chdir(dir_.path.c_str()) != 0) _exit(125);
      for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> v;
      for (const std::string& a : argv) v.push_back(const_cast<char*>(a.c_str()));
      v.push_back(nullptr);
      execvp(v[0], v.data());
      _exit(126);
    }
  }

  // The program's main window once it shows, focused; empty (and the test
  // failed, saying why) when it never showed or cannot take the focus.
  std::string FocusedWindow() {
    std::string window;
    for (int i = 0; i < 100 && window.empty(); ++i) {
      window = Shell("xdotool search --onlyvisible --name '^Morvane$' 2>/dev/null | head -1");
      if (window.empty()) std::this_thread::sleep_for(100ms);
    }
    if (window.empty()) {
      ADD_FAILURE() << "no window; " << ReadFile(dir_ / "out");
      return "";
    }
    if (std::system(("xdotool windowfocus --sync " + window).c_str()) != 0) {
      ADD_FAILURE() << "the window takes no focus";
      return "";
    }
    std::this_thread::sleep_for(300ms);
    return window;
  }

  void Keys(const std::string& keys) {
    ASSERT_EQ(std::system(("xdotool key --delay 120 " + keys).c_str()), 0);
    std::this_thread::sleep_for(300ms);
  }

  bool WaitForLog(const Lines& want, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (ReadLog(log_) == want) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  static std::string display_;
  static pid_t xvfb_;
  testing::TempDir dir_;
  std::string device_, log_;
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
};

std::string X11Stop::display_;
pid_t X11Stop::xvfb_ = -1;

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
  const std::string settings = "alt+Cyrillic_ef Right";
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
          ASSERT_TRUE(wait_for_another("")) << ReadFile(dir_ / "out");
          if (std::string(c.dialog) == "dsinit failed") {
            // Past "could not start recording", then "TX".
            for (const std::string& w : others("")) Shell("xdotool windowfocus --sync " + w);
            Keys("Return");
            window = FocusedWindow();
            ASSERT_FALSE(window.empty());
            Keys(settings + " Down Down Down Down Down Return");
          }
        } else {
          window = FocusedWindow();
          ASSERT_FALSE(window.empty());
          if (keyed) {
            const std::string both = c.key;
            Keys(settings + " " + both.substr(0, both.find('|')));
            Keys(settings + " " + both.substr(both.find('|') + 1));
            ASSERT_TRUE(WaitForLog(Concat(kOpened, {"RTS 1", "DTR 1"}), 5s)) << ReadFile(dir_ / "out");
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
        kill(pid_, sig);
        EXPECT_EQ(WaitFor(pid_, 10s), 0) << ReadFile(dir_ / "out");
        pid_ = -1;
        EXPECT_EQ(ReadLog(log_), keyed ? Concat(kOpened, {"RTS 1", "DTR 1", "RTS 0", "DTR 0",
                                                          "close hupcl"})
                                       : Lines{});
      }
    }
  }
}

}  // namespace
}  // namespace morvane
