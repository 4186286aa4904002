// The real program in a real X server (Xvfb), driven from outside through
// its menus by keys as a user would (xdotool), its sound through a private
// sound server and its PTT port a pseudo-terminal whose lines the
// preloaded modem-line shim provides and logs. The picture is read back
// from a screenshot of the screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/late_rig.h"
#include "support/rigctld.h"
#include "support/shim_log.h"
#include "support/temp_dir.h"
#include "support/view_compare.h"
#include "support/x_program.h"
#include "support/x_session.h"

namespace morvane {
namespace {

using namespace morvane::testing;
using namespace std::chrono_literals;

using testing::DecodedTestPattern;

class X11 : public testing::XProgramTest {
 protected:
  static void SetUpTestSuite() {
    std::string dir_template = (std::filesystem::temp_directory_path() / "morvane-pulse-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
    pulse_dir_ = dir_template;
    const std::string command = "bash -c 'source \"$0\" && start_private_pulse \"$1\" >\"$1/start.log\" "
                                "2>&1 && echo $PULSE_PID >\"$1/pid\"' " MORVANE_PRIVATE_PULSE " " +
                                pulse_dir_;
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(pulse_dir_ + "/start.log");
    pulse_pid_ = std::atoi(ReadFile(pulse_dir_ + "/pid").c_str());
  }
  static void TearDownTestSuite() {
    if (pulse_pid_ > 0) kill(pulse_pid_, SIGTERM);
    xvfb_.Stop();
    std::system(("rm -rf " + pulse_dir_).c_str());
  }

  void SetUp() override {
    ASSERT_GT(pulse_pid_, 0);
    ASSERT_TRUE(xvfb_.Ensure(7)) << "Xvfb did not start";
    XProgramTest::SetUp();
  }

  std::vector<std::string> SoundEnvironment() const override {
    return {"HOME=" + pulse_dir_ + "/home", "XDG_RUNTIME_DIR=" + pulse_dir_ + "/run",
            "PULSE_SERVER=unix:" + pulse_dir_ + "/run/pulse/native"};
  }

  // The picture view's inside, from a screenshot of the whole screen.
  QImage ViewFromScreen(const std::string& window, const std::string& shot) {
    if (std::system(("import -window root " + shot + " 2>/dev/null").c_str()) != 0) return {};
    const QImage screen(QString::fromStdString(shot));
    const QRect outer = Geometry(window);
    const int client_top = outer.y() + outer.height() - 140;  // the menu bar above the client area
    return screen.copy(outer.x() + 190 + 1, client_top + 10 + 1, 158, 118);
  }

  // The mean difference at the best of a few horizontal shifts: through a
  // sound server the lines may lock a few samples off.
  static double MeanDifference(const QImage& shown, const RxImage& want) {
    if (shown.size() != QSize(158, 118)) return 1e9;
    return testing::BestShiftDifference(shown, 0, want, 8, QRect(8, 0, 142, 118));
  }

  static std::string pulse_dir_;
  static testing::Xvfb xvfb_;
  static int pulse_pid_;
};

std::string X11::pulse_dir_;
testing::Xvfb X11::xvfb_{"1024x768x24"};
int X11::pulse_pid_ = -1;

// COM1 (MORVANE_COM1 names the pseudo-terminal), "Ч/Б тест" and "TX" by
// keys through the menus: the radio keys, the test pattern comes back
// through the sound server into the picture view, and SIGTERM while keyed
// drops RTS, then DTR, and closes the port before the program ends with 0.
TEST_F(X11, KeyedThroughTheMenusShowsThePatternAndReleasesOnSigterm) {
  StartProgram({"--callsign", "DL0TST"});
  const std::string window = FocusedWindow();
  ASSERT_FALSE(window.empty());
  Keys(kComOneKeys);
  Keys(kSettingsMenu + " Down Down Return");  // "Ч/Б тест"
  EXPECT_EQ(ReadLog(log_), Lines{}) << "a port is opened only with the transmitter";
  Keys(kTxKeys);
  ASSERT_TRUE(WaitForLog(Concat(kOpened, {"RTS 1", "DTR 1"}), 5s)) << Out();

  const RxImage want = DecodedTestPattern();
  double difference = 1e9;
  const std::string shot = dir_ / "screen.png";
  for (int i = 0; i < 50 && difference >= 3.0; ++i) {
    std::this_thread::sleep_for(500ms);
    difference = MeanDifference(ViewFromScreen(window, shot), want);
    if (std::getenv("MORVANE_TRACE")) std::fprintf(stderr, "%d: %.2f\n", i, difference);
  }
  // The sound server's clock puts the samples a fraction of a pixel off.
  EXPECT_LT(difference, 3.0);
  if (difference >= 3.0) std::system(("cp " + shot + " " + dir_ / "failed.png").c_str());
  if (const char* keep = std::getenv("MORVANE_SCREENSHOT"))
    std::system(("import -window root -crop 380x190+0+0 " + std::string(keep)).c_str());

  // The signal comes while the RX-TX panel's modal loop runs.
  Keys(kSettingsMenu + " Down Down Down Down Return");  // "RX-TX управление"
  ASSERT_FALSE(Shell("xdotool search --onlyvisible --name '^$' 2>/dev/null").empty());
  EXPECT_EQ(Stop(), 0) << Out();
  EXPECT_EQ(ReadLog(log_), Concat(kOpened, {"RTS 1", "DTR 1", "RTS 0", "DTR 0", "close hupcl"}));
  EXPECT_NE(Out().find("0 underruns"), std::string::npos) << Out();
}

// Seen from outside under X: the RX-TX panel's X window has an empty name
// (_NET_WM_NAME as WM_NAME), not the program's; F10, and Alt pressed and
// released alone, light "Файл" in the menu bar without opening it, and Esc
// puts it out.
TEST_F(X11, PanelHasNoNameAndF10OrAltLightTheFileMenu) {
  StartProgram({});
  const std::string window = FocusedWindow();
  ASSERT_FALSE(window.empty());
  // The pixels of the highlight (Fusion's blue) where "Файл" is.
  const std::string shot = dir_ / "bar.png";
  const auto lit = [&] {
    if (std::system(("import -window root " + shot + " 2>/dev/null").c_str()) != 0) return -1;
    const QImage screen(QString::fromStdString(shot));
    const QRect outer = Geometry(window);
    const QImage bar = screen.copy(outer.x(), outer.y(), 60, outer.height() - 140);  // the menu bar's left end
    int n = 0;
    for (int r = 0; r < bar.height(); ++r)
      for (int c = 0; c < bar.width(); ++c) {
        const QColor p = bar.pixelColor(c, r);
        n += p.blue() > p.red() + 60 && p.blue() > p.green() + 20;
      }
    return n;
  };
  EXPECT_EQ(lit(), 0);
  for (const char* way : {"F10", "alt"}) {
    SCOPED_TRACE(way);
    Keys(way);
    EXPECT_GT(lit(), 100);
    EXPECT_TRUE(Shell("xdotool search --onlyvisible --pid " + std::to_string(pid_)).find('\n') ==
                std::string::npos)
        << "no popup open";
    Keys("Escape");
    EXPECT_EQ(lit(), 0);
  }

  Keys("alt+Cyrillic_ef Right Down Down Down Down Return");  // "RX-TX управление"
  std::string panel;
  std::istringstream ids(Shell("xdotool search --onlyvisible --pid " + std::to_string(pid_)));
  for (std::string id; ids >> id;)
    if (id != window) panel = id;
  ASSERT_FALSE(panel.empty()) << "the panel shows";
  EXPECT_EQ(Shell("xprop -id " + panel + " -notype _NET_WM_NAME WM_NAME"),
            "_NET_WM_NAME = \n"
            "WM_NAME = ");
  EXPECT_EQ(Shell("xprop -id " + window + " -notype _NET_WM_NAME"), "_NET_WM_NAME = \"Morvane\"");
  EXPECT_EQ(Stop(), 0) << Out();
}

// The About box through its menu and keys: Esc closes it without writing
// the settings; the close box's Alt+F4 equivalent, "Выход", ends with 0.
TEST_F(X11, AboutBoxAndExitByKeys) {
  StartProgram({"--callsign", "DL0TST"});
  const std::string window = FocusedWindow();
  ASSERT_FALSE(window.empty());
  Keys("alt+Cyrillic_i Return");  // "&Инфо" > "О программе..."
  EXPECT_FALSE(Shell("xdotool search --onlyvisible --name '^DL0TST$'").empty());
  Keys("Escape");
  EXPECT_TRUE(Shell("xdotool search --onlyvisible --name '^DL0TST$'").empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.txt"));
  ASSERT_TRUE(Focus(window));
  Keys(kExitKeys);
  EXPECT_EQ(Ended(5s), 0) << Out();
}

// COM1 keyed by CAT through a rigctld (--ptt1): "TX" keys the rig and
// releases it, SIGTERM while keyed releases it before the program ends
// with 0, and a rigctld killed mid-transmission holds up no SIGTERM.
TEST_F(X11, CatKeyingThroughRigctldFollowsTheTransmitter) {
  testing::Rigctld rigctld;
  ASSERT_TRUE(rigctld.Start());
  for (bool kill_rigctld : {false, true}) {
    SCOPED_TRACE(kill_rigctld ? "rigctld killed" : "rigctld there");
    StartProgram({"--ptt1", rigctld.address()});
    const std::string window = FocusedWindow();
    ASSERT_FALSE(window.empty());
    Keys(kComOneKeys);
    EXPECT_EQ(rigctld.Ptt(), "0");
    Keys(kTxKeys);
    EXPECT_TRUE(rigctld.WaitForPtt("1", 5s)) << Out();
    if (!kill_rigctld) {
      Keys(kTxKeys);
      EXPECT_TRUE(rigctld.WaitForPtt("0", 5s));
      std::this_thread::sleep_for(1500ms);  // the writer joined, the window free again
      Keys(kTxKeys);
      EXPECT_TRUE(rigctld.WaitForPtt("1", 5s));
      EXPECT_EQ(Stop(), 0) << Out();
      EXPECT_EQ(rigctld.Ptt(), "0");
    } else {
      // Gone, it cannot confirm the release: tried again within the
      // bound, said, and the run fails.
      rigctld.Kill();
      EXPECT_EQ(Stop(SIGTERM, 7s), 1) << "still running 7 s after SIGTERM";
      EXPECT_NE(Out().find("did not release: the rig may still be keyed"), std::string::npos) << Out();
    }
  }
}

// A rig that takes the connection and never answers is opened off the
// window's thread: the tick goes on meanwhile (the receiver loses no
// audio), TX stays off until the open ends, then the box says why.
TEST_F(X11, RigThatNeverAnswersDoesNotHoldTheWindow) {
  testing::SilentRig rig;
  ASSERT_TRUE(rig.listening());
  StartProgram({"--ptt1", rig.address()});
  const std::string window = FocusedWindow();
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(2s);  // the receiver running
  Keys(kComOneKeys);
  Keys(kTxKeys);
  ASSERT_NO_FATAL_FAILURE(CloseErrorBox(window, 80));
  const std::string out = Out();
  EXPECT_NE(out.find("cannot open the PTT rig COM1 (rigctld at " + rig.address().substr(8) +
                     "): the rig did not answer within 3 s"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("fell behind"), std::string::npos) << out;
  Keys(kExitKeys);
  EXPECT_EQ(Ended(5s), 0) << Out();
  EXPECT_EQ(Out().find("the transmitter was on"), std::string::npos) << Out();
}

// A rig whose answer to the key or the release comes late. A key not
// confirmed may have keyed: the box says so, TX stays off, and the rig is
// released. A late release is tried on a new connection within 5 s; one
// not confirmed is noted and the run ends with 1. The rig ends released,
// and the window goes on meanwhile: the receiver loses no audio.
TEST_F(X11, RigThatAnswersLateIsReleased) {
  struct Case {
    const char* what;
    std::chrono::milliseconds key, release;
    const char* says;  // on standard error
    int exit_code;
  };
  const Case cases[] = {
      {"key answered in 0.5 s", 500ms, 0ms, nullptr, 0},
      {"key answered in 1.5 s", 1500ms, 0ms, "did not confirm the key (it may be keyed)", 0},
      {"key answered in 5 s", 5000ms, 0ms, "did not confirm the key (it may be keyed)", 0},
      {"release answered in 0.5 s", 0ms, 500ms, nullptr, 0},
      {"release answered in 1.5 s", 0ms, 1500ms, nullptr, 0},
      {"release answered in 5 s", 0ms, 5000ms, "did not release: the rig may still be keyed", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::LateRig rig(c.key, c.release);
    ASSERT_TRUE(rig.Start());
    StartProgram({"--ptt1", rig.address()});
    const std::string window = FocusedWindow();
    ASSERT_FALSE(window.empty());
    Keys(kComOneKeys);
    Keys(kTxKeys);
    if (c.key > 1000ms) {
      ASSERT_NO_FATAL_FAILURE(CloseErrorBox(window, 80));
    } else {
      ASSERT_TRUE(rig.rig().WaitForPtt("1", 5s)) << Out();
      std::this_thread::sleep_for(c.key + 500ms);  // the answer in, "TX" on
      Keys(kTxKeys);
      ASSERT_TRUE(rig.rig().WaitForPtt("0", 5s)) << Out();
    }
    std::this_thread::sleep_for(c.release > 1000ms ? c.release + 1500ms : 500ms);
    Keys(kExitKeys);
    EXPECT_EQ(Ended(10s), c.exit_code) << Out();
    const std::string out = Out();
    if (c.says) {
      EXPECT_NE(out.find(c.says), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("did not"), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("fell behind"), std::string::npos) << "the window was held: " << out;
    EXPECT_TRUE(rig.WaitUntilPassedOn(10s));
    EXPECT_EQ(rig.rig().Ptt(), "0") << out;
  }
}

// A rig that cannot be opened (no rigctld there): an "error" box, and the
// transmitter stays off.
TEST_F(X11, RigThatCannotBeOpenedGivesABoxAndSendsNothing) {
  const std::string nobody = "rigctld:127.0.0.1:" + std::to_string(testing::Rigctld::FreePort());
  StartProgram({"--ptt1", nobody});
  const std::string window = FocusedWindow();
  ASSERT_FALSE(window.empty());
  Keys(kComOneKeys);
  Keys(kTxKeys);
  ASSERT_NO_FATAL_FAILURE(CloseErrorBox(window, 50));
  Keys(kExitKeys);
  EXPECT_EQ(Ended(5s), 0) << Out();
  EXPECT_EQ(Out().find("the transmitter was on"), std::string::npos) << Out();
}

// The real program speaks the language that the desktop's locale,
// --language and the station settings choose: its menu bar, read from a
// screenshot, is the Russian one under the C locale and the English one
// under en_US. With MORVANE_SCREENSHOTS=DIR the window receiving the test
// pattern with "Установки" open is kept in each language, as
// DIR/morvane-window-ru.png and DIR/morvane-window-en.png.
TEST_F(X11, WindowSpeaksTheLanguageChosen) {
  const std::string config = dir_ / "config";
  const char* keep = std::getenv("MORVANE_SCREENSHOTS");
  // The menu bar of one run, which SIGTERM then ends.
  const auto menu_bar = [&](const std::string& locale, const std::vector<std::string>& args,
                            const std::string& shot_name = "") -> QImage {
    StartProgram(args, {"LC_ALL=", "LC_MESSAGES=", "LANG=" + locale, "XDG_CONFIG_HOME=" + config});
    const std::string window = FocusedWindow();
    QImage bar;
    if (!window.empty()) {
      const QRect outer = Geometry(window);
      const std::string shot = dir_ / "screen.png";
      if (std::system(("import -window root " + shot + " 2>/dev/null").c_str()) == 0) {
        const int client_top = outer.bottom() + 1 - 140;
        bar = QImage(QString::fromStdString(shot))
                  .copy(outer.x(), outer.y(), outer.width(), client_top - outer.y());
      }
      if (keep && !shot_name.empty()) {
        // The test pattern sent and received, then the settings popup open.
        const std::string settings = shot_name == "ru" ? "alt+Cyrillic_ef Right" : "alt+f Right";
        Keys(settings + " Down Down Return");                 // "Ч/Б тест"
        Keys(settings + " Down Down Down Down Down Return");  // "TX"
        std::this_thread::sleep_for(6s);
        Keys(settings);
        std::system(("import -window root -crop 380x330+0+0 " + std::string(keep) +
                     "/morvane-window-" + shot_name + ".png")
                        .c_str());
        Keys("Escape Escape");
      }
    }
    EXPECT_EQ(Stop(), 0) << Out();
    EXPECT_FALSE(bar.isNull()) << "no screenshot of the window in " << locale;
    return bar;
  };
  const QImage russian = menu_bar("C", {"--loopback"}, "ru");
  const QImage english = menu_bar("en_US.UTF-8", {"--loopback"}, "en");
  ASSERT_FALSE(russian.isNull());
  ASSERT_FALSE(english.isNull());
  EXPECT_NE(russian, english) << "the menu bar reads the same in both";
  EXPECT_EQ(menu_bar("ru_RU.UTF-8", {"--loopback"}), russian);
  EXPECT_EQ(menu_bar("de_DE.UTF-8", {"--loopback", "--language", "ru"}), russian);
  EXPECT_EQ(menu_bar("C", {"--loopback", "--language", "en"}), english);
  // Only the program's own folder counts: libpulse keeps its runtime link
  // under XDG_CONFIG_HOME when XDG_RUNTIME_DIR is unset.
  EXPECT_FALSE(std::filesystem::exists(config + "/morvane")) << "no station settings of its own accord";

  // Station settings there: a choice is remembered for the runs without one.
  std::filesystem::create_directories(config + "/morvane");
  WriteBytes(config + "/morvane/station.ini", {});
  EXPECT_EQ(menu_bar("C", {"--loopback", "--language", "en"}), english);
  EXPECT_NE(ReadFile(config + "/morvane/station.ini").find("language=en"), std::string::npos);
  EXPECT_EQ(menu_bar("C", {"--loopback"}), english);
  EXPECT_EQ(menu_bar("en_US.UTF-8", {"--loopback", "--language", "ru"}), russian);
  EXPECT_EQ(menu_bar("en_US.UTF-8", {"--loopback"}), russian);
}

// "--station-window" in the real program under X, the test pattern sent
// through the in-process card: the station window, read back from a
// screenshot, shows its three marks (1200, 1500 and 2300 Hz, 10 Hz a
// pixel) and the signal's energy between the sync and white marks, above
// what lies below and above them. With MORVANE_SCREENSHOTS=DIR the window
// is kept as DIR/morvane-station.png.
TEST_F(X11, StationWindowShowsTheSignalBetweenItsMarks) {
  StartProgram({"--loopback", "--station-window", "--pictures", dir_ / "pictures"},
               {"XDG_CONFIG_HOME=" + dir_ / "config"});
  const std::string window = FocusedWindow();
  ASSERT_FALSE(window.empty());
  std::string station;
  for (int i = 0; i < 50 && station.empty(); ++i) {
    station = Shell("xdotool search --onlyvisible --name '^Станция$' 2>/dev/null | head -1");
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(station.empty()) << "no station window";
  const std::string settings = "alt+Cyrillic_ef Right";
  Keys(settings + " Down Down Return");                 // "Ч/Б тест"
  Keys(kTxKeys);

  constexpr QRgb kMark = 0xFFFF00FF;
  const std::string shot = dir_ / "screen.png";
  double band = 0, below = 0, above = 0;
  std::vector<int> marks;
  QImage seen;
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(500ms);
    if (std::system(("import -window root " + shot + " 2>/dev/null").c_str()) != 0) continue;
    seen = QImage(QString::fromStdString(shot)).copy(Geometry(station)).convertToFormat(QImage::Format_RGB32);
    // The marks: columns of the mark colour, the waterfall's rows below
    // the spectrum strip they start in.
    marks.clear();
    int first_y = -1;
    for (int x = 0; x < seen.width(); ++x) {
      int n = 0;
      for (int y = 0; y < seen.height(); ++y)
        if (seen.pixel(x, y) == kMark && ++n == 1 && first_y < 0) first_y = y;
      if (n > 100) marks.push_back(x);
    }
    if (marks.size() != 3 || first_y < 0) continue;
    const int zero = marks[0] - 120, rows_top = first_y + 60;
    const auto brightness = [&](int from_hz, int to_hz) {
      double sum = 0;
      int n = 0;
      for (int y = rows_top; y < rows_top + 8; ++y)
        for (int x = zero + from_hz / 10; x < zero + to_hz / 10; ++x) {
          const QRgb c = seen.pixel(x, y);
          if (c == kMark) continue;
          sum += qRed(c) + qGreen(c) + qBlue(c);
          ++n;
        }
      return sum / n;
    };
    band = brightness(1250, 2250);
    below = brightness(100, 900);
    above = brightness(2700, 3000);
    if (band > below + 60 && band > above + 60) break;
  }
  ASSERT_EQ(marks.size(), 3u) << "marks not found on the screen";
  EXPECT_EQ(marks[1] - marks[0], 30);
  EXPECT_EQ(marks[2] - marks[0], 110);
  EXPECT_GT(band, below + 60) << band << " " << below;
  EXPECT_GT(band, above + 60) << band << " " << above;
  // Ctrl+S in the main window: the picture saved, and in the gallery (a
  // whole one for the screenshot).
  const char* keep = std::getenv("MORVANE_SCREENSHOTS");
  if (keep) std::this_thread::sleep_for(10s);
  Keys("ctrl+s");
  const std::string count = "find " + dir_ / "pictures" + " -name '*Z.png' | wc -l";
  for (int i = 0; i < 50 && Shell(count) == "0"; ++i) std::this_thread::sleep_for(100ms);
  std::this_thread::sleep_for(300ms);  // and no second one behind it
  EXPECT_EQ(Shell(count), "1");
  if (keep)
    std::system(("import -window " + station + " " + std::string(keep) + "/morvane-station.png").c_str());
  if (HasFailure()) seen.save(QString::fromStdString(dir_ / "station-failed.png"));
  EXPECT_EQ(Stop(), 0) << Out();
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// The RMS distance from the middle of `seconds` of what a sink plays, read
// from its monitor with parec: a tone is far from 128, silence is not.
double Loudness(const std::string& pulse_dir, const std::string& sink, double seconds) {
  const std::string file = pulse_dir + "/" + sink + ".raw";
  std::system(("PULSE_SERVER=unix:" + pulse_dir + "/run/pulse/native timeout " +
               std::to_string(seconds) + " parec -d " + sink +
               ".monitor --raw --format=u8 --rate=11025 --channels=1 >" + file + " 2>/dev/null")
                  .c_str());
  const std::string bytes = ReadFile(file);
  if (bytes.size() < 1000) return -1;
  double sum = 0;
  for (unsigned char b : bytes) sum += (b - 128.0) * (b - 128.0);
  return std::sqrt(sum / bytes.size());
}

// Two sound cards: "Настройки станции..." chooses the second pair by keys,
// OK saves it, and "TX" plays on the second sink only. Started again the
// choice holds; --audio-out names another for one run, and the saved one
// is there again after it.
TEST_F(X11, StationSettingsChooseTheSecondSoundPairAndItHolds) {
  const std::string pa = "PULSE_SERVER=unix:" + pulse_dir_ + "/run/pulse/native pactl ";
  const std::string sink_module =
      Shell(pa + "load-module module-null-sink sink_name=second "
                 "sink_properties=device.description=SecondSpeaker");
  const std::string source_module =
      Shell(pa + "load-module module-remap-source master=second.monitor source_name=second_mic "
                 "source_properties=device.description=SecondMic");
  ASSERT_FALSE(sink_module.empty());
  ASSERT_FALSE(source_module.empty());
  struct Unload {
    std::string command;
    ~Unload() { std::system(command.c_str()); }
  } unload{pa + "unload-module " + source_module + "; " + pa + "unload-module " + sink_module};
  std::this_thread::sleep_for(1s);

  // Where the new pair stands in the program's own lists, "default" first.
  const std::string devices = Shell("PULSE_SERVER=unix:" + pulse_dir_ + "/run/pulse/native " MORVANE_CLI " devices");
  int output_index = 0, input_index = 0, outputs = 0, inputs = 0;
  std::istringstream lines(devices);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("output", 0) == 0 && ++outputs && line.find("SecondSpeaker") != std::string::npos)
      output_index = outputs;
    if (line.rfind("input", 0) == 0 && ++inputs && line.find("SecondMic") != std::string::npos)
      input_index = inputs;
  }
  ASSERT_GT(output_index, 0) << devices;
  ASSERT_GT(input_index, 0) << devices;
  auto downs = [](int n) {
    std::string keys;
    for (int i = 0; i < n; ++i) keys += " Down";
    return keys;
  };
  const std::string ini = dir_ / "config/morvane/station.ini";

  StartProgram({});
  std::string window = FocusedWindow();
  ASSERT_FALSE(window.empty());
  Keys("alt+Cyrillic_ef Right Right" + downs(4) + " Return");  // "Станция" > "Настройки станции..."
  const std::string dialog = WaitForWindow("Настройки станции", 50);
  ASSERT_FALSE(dialog.empty()) << Out();
  ASSERT_TRUE(Focus(dialog));
  std::this_thread::sleep_for(300ms);
  Keys(downs(input_index).substr(1) + " Tab" + downs(output_index) + " Return");
  const std::string saved = ReadFile(ini);
  EXPECT_NE(saved.find("output=SecondSpeaker"), std::string::npos) << saved;
  EXPECT_NE(saved.find("input=SecondMic"), std::string::npos) << saved;

  // Each run: TX on, then where the tone is heard.
  auto heard = [&](const char* what, bool second) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(Focus(window));
    Keys(kTxKeys);
    std::this_thread::sleep_for(2500ms);  // past the ring's first lap
    const double on_second = Loudness(pulse_dir_, "second", 1.5);
    const double on_first = Loudness(pulse_dir_, "vsink", 1.5);
    EXPECT_GT(second ? on_second : on_first, 20) << Out();
    EXPECT_LT(second ? on_first : on_second, 2);
    EXPECT_EQ(Stop(), 0) << Out();
  };
  heard("chosen in the dialog", true);

  StartProgram({});
  window = FocusedWindow();
  ASSERT_FALSE(window.empty());
  heard("started again", true);

  StartProgram({"--audio-out", "vsink"});
  window = FocusedWindow();
  ASSERT_FALSE(window.empty());
  heard("--audio-out for one run", false);
  EXPECT_EQ(ReadFile(ini), saved);
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// The lamp's red, as the screen shows it: how many pixels of it in `area`
// of a screenshot (the whole screen when `area` is empty).
int LitPixels(const std::string& shot, const QRect& area, QRgb lamp = 0xD00000) {
  if (std::system(("import -window root " + shot + " 2>/dev/null").c_str()) != 0) return -1;
  QImage screen = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
  if (!area.isEmpty()) screen = screen.copy(area);
  int n = 0;
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x)
      if ((screen.pixel(x, y) & 0xFFFFFF) == lamp) ++n;
  return n;
}

// "В ЭФИРЕ" follows the keying itself: lit while rigctld's PTT reads 1 and
// while the shim's RTS and DTR are up, dark once TX is off, and gone from
// the screen with the program after SIGTERM while keyed.
TEST_F(X11, OnAirLampFollowsTheKeying) {
  testing::Rigctld rigctld;
  ASSERT_TRUE(rigctld.Start());
  const std::string shot = dir_ / "screen.png";
  const auto lit_within = [&](const QRect& area, bool want, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
      const int n = LitPixels(shot, area);
      if ((n > 300) == want) return true;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  };
  for (bool cat : {true, false}) {
    SCOPED_TRACE(cat ? "CAT through rigctld" : "RTS and DTR");
    std::vector<std::string> args = {"--station-window", "--pictures", dir_ / "pictures"};
    if (cat) args.insert(args.end(), {"--ptt1", rigctld.address()});
    StartProgram(args);
    const std::string window = FocusedWindow();
    ASSERT_FALSE(window.empty());
    const std::string station = WaitForWindow("Станция", 50);
    ASSERT_FALSE(station.empty()) << "no station window";
    const QRect area = Geometry(station);
    // Opened beside the main window, not over it.
    EXPECT_FALSE(area.intersects(Geometry(window)))
        << area.x() << "," << area.y() << " " << area.width() << "x" << area.height() << " main "
        << Geometry(window).x() << "," << Geometry(window).y() << " " << Geometry(window).width() << "x"
        << Geometry(window).height();
    EXPECT_TRUE(lit_within(area, false, 0ms)) << "lit before any keying";
    ASSERT_TRUE(Focus(window));
    Keys(kComOneKeys);
    Keys(kTxKeys);
    if (cat) {
      ASSERT_TRUE(rigctld.WaitForPtt("1", 5s)) << Out();
      EXPECT_TRUE(lit_within(area, true, 2s)) << "dark while the rig is keyed";
      EXPECT_EQ(rigctld.Ptt(), "1");
      Keys(kTxKeys);
      ASSERT_TRUE(rigctld.WaitForPtt("0", 5s));
      EXPECT_TRUE(lit_within(area, false, 2s)) << "lit after the rig's release";
      std::this_thread::sleep_for(1500ms);  // the writer joined, the window free again
      Keys(kTxKeys);
      ASSERT_TRUE(rigctld.WaitForPtt("1", 5s));
    } else {
      ASSERT_TRUE(WaitForLog(Concat(kOpened, {"RTS 1", "DTR 1"}), 5s)) << Out();
      EXPECT_TRUE(lit_within(area, true, 2s)) << "dark while RTS and DTR are up";
      Keys(kTxKeys);
      ASSERT_TRUE(WaitForLog(Concat(kOpened, {"RTS 1", "DTR 1", "RTS 0", "DTR 0", "close hupcl"}), 5s));
      EXPECT_TRUE(lit_within(area, false, 2s)) << "lit after RTS and DTR dropped";
      std::this_thread::sleep_for(1500ms);
      Keys(kTxKeys);
      const Lines once = Concat(kOpened, {"RTS 1", "DTR 1", "RTS 0", "DTR 0", "close hupcl"});
      ASSERT_TRUE(WaitForLog(Concat(Concat(once, kOpened), {"RTS 1", "DTR 1"}), 5s));
    }
    EXPECT_TRUE(lit_within(area, true, 2s)) << "dark when keyed again";
    if (const char* keep = std::getenv("MORVANE_SCREENSHOTS"))
      std::system(("import -window " + station + " " + std::string(keep) + "/morvane-on-air.png").c_str());
    EXPECT_EQ(Stop(), 0) << Out();
    if (cat) {
      EXPECT_EQ(rigctld.Ptt(), "0");
    }
    EXPECT_TRUE(lit_within(QRect(), false, 0ms)) << "a lamp still lit on the screen";
  }
}

// A release the rig does not answer in time: the lamp turns amber, "may
// be on air" with the ADDRESS, once the first answer's bound has passed;
// dark once the rig confirms the release late, and, where the release is
// given up, amber until the port is chosen again.
TEST_F(X11, OnAirLampSaysMaybeWhileAReleaseIsNotConfirmed) {
  constexpr QRgb kRed = 0xD00000, kAmber = 0xE0A000;
  struct Case {
    const char* what;
    std::chrono::milliseconds release;
    bool given_up;  // past the release's 5 s bound
  };
  const Case cases[] = {
      {"release answered in 2.5 s", 2500ms, false},
      {"release answered in 8 s", 8000ms, true},
  };
  const std::string settings = "alt+Cyrillic_ef Right";
  const std::string tx = settings + " Down Down Down Down Down Return";
  const std::string com1 = settings + " Down Right Return";  // "РТТ порт" > "COM1"
  const std::string shot = dir_ / "screen.png";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::LateRig rig(0ms, c.release);
    ASSERT_TRUE(rig.Start());
    StartProgram({"--station-window", "--pictures", dir_ / "pictures", "--ptt1", rig.address()});
    const std::string window = FocusedWindow();
    ASSERT_FALSE(window.empty());
    const std::string station = WaitForWindow("Станция", 50);
    ASSERT_FALSE(station.empty()) << "no station window";
    const QRect area = Geometry(station);
    // What the lamp shows within `limit`: red, amber or neither.
    const auto shows_within = [&](QRgb want, std::chrono::milliseconds limit) {
      const auto end = std::chrono::steady_clock::now() + limit;
      do {
        const bool red = LitPixels(shot, area, kRed) > 300, amber = LitPixels(shot, area, kAmber) > 300;
        if (want == kRed ? red && !amber : want == kAmber ? amber && !red : !red && !amber) return true;
        std::this_thread::sleep_for(100ms);
      } while (std::chrono::steady_clock::now() < end);
      return false;
    };
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window).c_str()), 0);
    Keys(com1);
    Keys(tx);
    ASSERT_TRUE(rig.rig().WaitForPtt("1", 5s)) << ReadFile(dir_ / "out");
    EXPECT_TRUE(shows_within(kRed, 2s)) << "not red while keyed";
    std::this_thread::sleep_for(500ms);
    Keys(tx);
    // The rig acts at once; only its answer is late.
    ASSERT_TRUE(rig.rig().WaitForPtt("0", 5s));
    EXPECT_TRUE(shows_within(kAmber, 2500ms)) << "not amber while the release goes unanswered";
    if (!c.given_up) {
      EXPECT_TRUE(shows_within(0, 6s)) << "not dark once the rig confirmed the release";
    } else {
      std::this_thread::sleep_for(5500ms);  // the release given up
      EXPECT_NE(ReadFile(dir_ / "out").find("did not release"), std::string::npos) << ReadFile(dir_ / "out");
      EXPECT_TRUE(shows_within(kAmber, 0ms)) << "dark while the radio may still be keyed";
      Keys(com1);  // the port opened and closed again
      EXPECT_TRUE(shows_within(0, 2s)) << "still amber after the port was chosen again";
    }
    Keys("alt+Cyrillic_ef Return");  // "&Файл" > "Выход"
    EXPECT_EQ(WaitFor(pid_, 10s), c.given_up ? 1 : 0) << ReadFile(dir_ / "out");
    pid_ = -1;
    EXPECT_TRUE(rig.WaitUntilPassedOn(10s));
    EXPECT_EQ(rig.rig().Ptt(), "0");
  }
}

}  // namespace
}  // namespace morvane
