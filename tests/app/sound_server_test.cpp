// The desktop program in-process (offscreen) on a private sound server that
// goes away under a running transmitter and receiver and comes back, with
// nobody at the desk: the program says so once each time, in boxes that
// wait for nobody, and once the devices are back reception goes on by
// itself (another station's picture comes in) and "TX" can be switched on
// again and is heard.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "app/desktop.h"
#include "app/picture_view.h"
#include "app/station_window.h"
#include "app/dialogs.h"
#include "support/private_pulse.h"
#include "support/rigctld.h"
#include "support/shim_log.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/test_picture.h"
#include "support/view_compare.h"

namespace morvane {
namespace {

using testing::SpinUntil;

QAction* FindItem(QMenuBar* bar, uint32_t id) {
  for (QAction* a : bar->findChildren<QAction*>())
    if (!a->isSeparator() && !a->menu() && a->data().toUInt() == id) return a;
  return nullptr;
}

// Every box that comes is read and closed with its OK, as a user would.
class BoxCloser {
 public:
  BoxCloser() {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || box->buttons().empty()) return;
      texts.push_back(box->text().toStdString());
      box->buttons()[0]->click();
    });
    poll_.start(20);
  }
  std::vector<std::string> texts;

 private:
  QTimer poll_;
};

// The signal of `frame` sent `frames` times, as raw 8-bit 11025 Hz mono.
void WriteSignal(const std::string& path, const TxFrame& frame, int frames) {
  FrameModulator mod;
  std::atomic<bool> pattern{false};
  std::vector<uint8_t> block(kTxBlockBytes);
  std::ofstream out(path, std::ios::binary);
  for (int f = 0; f < frames; ++f) {
    const int32_t n = ModulateFrame(mod, frame, pattern, block.data());
    out.write(reinterpret_cast<const char*>(block.data()), n);
  }
}

double Difference(const QImage& shown, const RxImage& want) {
  return testing::BestShiftDifference(shown, 1, want, 8, QRect(8, 0, 142, 118));
}

// Every box of the program that shows, as it shows, with nothing clicked;
// and whether one was ever modal (which would hold the tick).
class BoxWatcher {
 public:
  BoxWatcher() {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      // A modal box holds the tick, and this test with it: failed, and
      // clicked at last as by someone back at the desk after 12 s.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        if (!modal_since_.isValid()) modal_since_.start();
        modal = true;
        if (modal_since_.elapsed() > 12000) {
          box->buttons()[0]->click();
          modal_since_.invalidate();
        }
      }
      std::set<QMessageBox*> now;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
          now.insert(box);
          if (!seen_.count(box)) texts.push_back(box->text().toStdString());
        }
      seen_ = now;
    });
    poll_.start(20);
  }
  // The texts of the boxes open now.
  std::vector<std::string> Open() const {
    std::vector<std::string> open;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
        open.push_back(box->text().toStdString());
    return open;
  }
  std::vector<std::string> texts;  // each as it appeared
  bool modal = false;

 private:
  QTimer poll_;
  QElapsedTimer modal_since_;
  std::set<QMessageBox*> seen_;
};

// How the devices go away and come back.
struct Loss {
  const char* what;
  bool by_name;  // the devices chosen by --audio-out vsink --audio-in vmic
  std::function<void(testing::PrivatePulse&)> take_away;
  std::function<bool(testing::PrivatePulse&)> bring_back;
};

void PrintTo(const Loss& loss, std::ostream* out) { *out << loss.what; }

const char* const kReloadVsink =
    "pactl load-module module-null-sink sink_name=vsink >/dev/null && "
    "pactl load-module module-remap-source master=vsink.monitor source_name=vmic >/dev/null && "
    "pactl load-module module-loopback source=vsink.monitor sink=drain latency_msec=20 "
    ">/dev/null && pactl set-default-sink vsink && pactl set-default-source vmic && sleep 1";

const Loss kLosses[] = {
    {"the server killed and started again", false,
     [](testing::PrivatePulse& pulse) { pulse.Kill(SIGKILL); },
     [](testing::PrivatePulse& pulse) { return pulse.Start(); }},
    // The remapped input and the loopback on its monitor go with the sink.
    {"the null sink unloaded and loaded again", true,
     [](testing::PrivatePulse& pulse) {
       pulse.Run("pactl unload-module $(pactl list short modules | awk '/sink_name=vsink/{print $1}')");
     },
     [](testing::PrivatePulse& pulse) { return pulse.Run(kReloadVsink) == 0; }},
    // Its socket first, where the program connects and finds nothing.
    {"the server started with its devices 2 s after its socket", false,
     [](testing::PrivatePulse& pulse) { pulse.Kill(SIGKILL); },
     [](testing::PrivatePulse& pulse) { return pulse.Start(2); }},
};

// A picture for each return of the server, each unlike the one before.
TxFrame Picture(int round) {
  TxFrame picture = testing::RampsAndBars();
  if (round == 1)
    for (uint8_t& v : picture.pixels) v = static_cast<uint8_t>(255 - v);
  if (round == 2)
    for (int row = 0; row < kTxRows; ++row)
      std::reverse(&picture.at(row, 0), &picture.at(row, 0) + kTxColumns);
  return picture;
}

class OnPrivateServer : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::App();
    ASSERT_EQ(std::system("test -c /dev/urandom"), 0)
        << "/dev/urandom is not the kernel's device: every stream would carry silence";
    std::filesystem::create_directory(dir_.path / "pulse");
    pulse_ = std::make_unique<testing::PrivatePulse>(MORVANE_PRIVATE_PULSE, dir_ / "pulse");
    ASSERT_TRUE(pulse_->Start()) << pulse_->log();
    pulse_->Use();
    std::filesystem::current_path(dir_.path);
  }
  void TearDown() override {
    desktop_.reset();
    pulse_.reset();
    std::filesystem::current_path(old_cwd_);
  }

  Program& p() { return desktop_->program(); }
  void Choose(uint32_t id) {
    QAction* item = FindItem(desktop_->window().menuBar(), id);
    ASSERT_NE(item, nullptr) << id;
    ASSERT_TRUE(item->isEnabled()) << id;
    item->trigger();
  }
  std::string StatusLine() {
    return desktop_->station_window().status_line()->text().toStdString();
  }
  // The station window's status row `row` (0 the state, 4 the level).
  std::string Row(size_t row) {
    return desktop_->station_window().status_values().at(row)->text().toStdString();
  }
  QImage ViewPixels() { return desktop_->window().picture_view()->grab().toImage(); }
  bool ViewShows(const RxImage& want, int within_ms) {
    double difference = 1e9;
    SpinUntil([&] { return (difference = Difference(ViewPixels(), want)) < 3.0; }, within_ms);
    if (difference >= 3.0)
      ADD_FAILURE() << "the view differs by " << difference << " from what was sent";
    return difference < 3.0;
  }
  // Another station sends `frames` of `picture` into the sink.
  void Play(const TxFrame& picture, int frames) {
    const std::string signal = dir_ / "other.raw";
    WriteSignal(signal, picture, frames);
    pulse_->Run("pacat --playback --raw --format=u8 --rate=11025 --channels=1 -d vsink " + signal +
                " >/dev/null 2>&1 &");
  }

  testing::TempDir dir_;
  std::filesystem::path old_cwd_ = std::filesystem::current_path();
  std::unique_ptr<testing::PrivatePulse> pulse_;
  std::unique_ptr<morvane::Desktop> desktop_;
};

class SoundServer : public OnPrivateServer, public ::testing::WithParamInterface<Loss> {};

// Three losses in a row with nobody at the desk: each told at once in a
// box that waits for nobody, on the status line and in the station's
// figures (searching, no level); each time the server is back the picture
// another station sends is in the view within 10 s, with its level, and
// the box has gone. "TX" then works again.
TEST_P(SoundServer, ReceptionResumesWithNothingClickedAndTheTransmitterStartsAgain) {
  const Loss& loss = GetParam();
  ProgramOptions options;
  options.callsign = kDefaultCallsign;
  options.station_window = true;
  if (loss.by_name) {
    options.audio_out = "vsink";
    options.audio_in = "vmic";
    options.given = {"audio-in", "audio-out"};
  }
  BoxWatcher boxes;
  desktop_ = std::make_unique<morvane::Desktop>(options);
  desktop_->Start();
  ASSERT_TRUE(p().app.receiver_running) << ::testing::PrintToString(boxes.texts);
  const std::string input_stopped = "the sound input stopped: " + p().input_name;
  const std::string output_stopped = "the sound output stopped: " + p().output_name;

  const RxImage pattern = testing::DecodedTestPattern();
  Choose(ids::kTestPattern);
  Choose(ids::kTransmit);
  ASSERT_TRUE(p().app.transmitting);
  ASSERT_TRUE(ViewShows(pattern, 15000));

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("loss " + std::to_string(round + 1));
    loss.take_away(*pulse_);
    EXPECT_TRUE(SpinUntil([&] { return !p().app.transmitting && !p().app.receiver_running; }, 5000));
    SpinUntil([&] { return boxes.Open().size() >= (round == 0 ? 2u : 1u); }, 2000);
    SpinUntil([] { return false; }, 3000);  // tries that fail while it is away
    EXPECT_FALSE(p().app.receiver_running);
    EXPECT_EQ(StatusLine(), "waiting for " + p().input_name);
    EXPECT_EQ(Row(0), "поиск") << "no stale state";
    EXPECT_EQ(Row(4), "—") << "no stale level";
    EXPECT_EQ(Row(5), "—") << "no stale SNR";
    const std::vector<std::string> open = boxes.Open();
    EXPECT_EQ(std::count(open.begin(), open.end(), input_stopped), 1)
        << ::testing::PrintToString(open);
    if (round == 0) {
      EXPECT_EQ(std::count(open.begin(), open.end(), output_stopped), 1)
          << ::testing::PrintToString(open);
    }

    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(loss.bring_back(*pulse_)) << pulse_->log();
    const TxFrame picture = Picture(round);
    const RxImage want = testing::Decoded(picture, false);
    ASSERT_GT(Difference(ViewPixels(), want), 10.0) << "the view does not show it already";
    Play(picture, 12);
    EXPECT_TRUE(ViewShows(want, std::max<int>(0, 10000 - static_cast<int>(back.elapsed()))))
        << "the picture sent after the return, within 10 s of it";
    EXPECT_LE(back.elapsed(), 10500);
    EXPECT_TRUE(p().app.receiver_running);
    const std::string level = Row(4);
    EXPECT_TRUE(level != "—" && std::stod(level) > -40.0) << "its level: " << level;
    EXPECT_EQ(StatusLine(), "");
    const std::vector<std::string> after = boxes.Open();
    EXPECT_EQ(std::count(after.begin(), after.end(), input_stopped), 0)
        << "the box has gone with the loss";
    SpinUntil([] { return false; }, 6000);  // the other station is done
  }

  Choose(ids::kTransmit);
  EXPECT_TRUE(p().app.transmitting) << ::testing::PrintToString(boxes.texts);
  EXPECT_TRUE(ViewShows(pattern, 15000)) << "the transmitter is heard";
  SpinUntil([&] { return boxes.Open().empty(); }, 2000);
  EXPECT_EQ(boxes.Open(), std::vector<std::string>{});
  std::vector<std::string> told = {output_stopped, input_stopped, input_stopped, input_stopped};
  std::vector<std::string> shown = boxes.texts;
  std::sort(told.begin(), told.end());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, told) << "each loss said once";
  EXPECT_FALSE(boxes.modal) << "no box held the tick";
}

std::string LossName(const ::testing::TestParamInfo<Loss>& info) {
  const char* const names[] = {"ServerRestarted", "NullSinkUnloaded", "DevicesAfterTheSocket"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Losses, SoundServer, ::testing::ValuesIn(kLosses), LossName);

// A box the tick opens (the input stopped, a picture that could not be
// saved) while the radio is keyed for "TX" through a rigctld, then the
// output lost: the tick is not held by the box, so the output's watch
// switches the transmitter off and the rig is released within 2 s, with
// nothing clicked.
TEST_F(OnPrivateServer, ABoxFromTheTickDoesNotKeepTheRigKeyedWhenTheOutputGoes) {
  testing::Rigctld rigctld;
  ASSERT_TRUE(rigctld.Start());
  struct Case {
    const char* box;  // the start of its text
    bool autosave;    // into a pictures folder that cannot be made
    std::function<void(testing::PrivatePulse&)> open;
  };
  const Case cases[] = {
      {"the sound input stopped: vmic", false,
       [](testing::PrivatePulse& pulse) {
         pulse.Run("pactl unload-module $(pactl list short modules | awk '/source_name=vmic/{print $1}')");
       }},
      {"could not save the picture in ", true, [](testing::PrivatePulse&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    if (pulse_->Run("pactl info >/dev/null 2>&1 && pactl list short sources | grep -q vmic") != 0) {
      pulse_->Kill(SIGKILL);
      ASSERT_TRUE(pulse_->Start()) << pulse_->log();
    }
    ProgramOptions options;
    options.callsign = kDefaultCallsign;
    options.audio_out = "vsink";  // by name: the input may go alone
    options.audio_in = "vmic";
    options.given = {"audio-in", "audio-out"};
    options.port_names.com1_rig = {platform::kRigctldModel, "127.0.0.1:" + std::to_string(rigctld.port()), 0};
    const std::string not_a_folder = dir_ / "not a folder";
    std::ofstream(not_a_folder) << "a file";
    options.pictures = not_a_folder;
    desktop_ = std::make_unique<morvane::Desktop>(options, [&](Program& p) {
      p.station_core.autosave = c.autosave;
      p.station_core.autosave_seconds = kAutosaveMinSeconds;
    });
    desktop_->Start();
    ASSERT_TRUE(p().app.receiver_running);
    Choose(ids::kPortCom1);
    Choose(ids::kTestPattern);
    Choose(ids::kTransmit);
    // The rig opens off the window's thread; the tick starts the transmitter.
    ASSERT_TRUE(SpinUntil([&] { return p().app.transmitting; }, 5000));
    ASSERT_TRUE(rigctld.WaitForPtt("1", std::chrono::seconds(2)));

    // Watched from a poll that runs in whatever loop is running, a box's
    // own included: the output goes once the box shows.
    QElapsedTimer since_loss;
    std::string released;  // how long the rig stayed keyed after the loss
    bool done = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (done) {
        // As a user at last would: OK, so that the loops unwind.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
          box->buttons()[0]->click();
        return;
      }
      if (!since_loss.isValid()) {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* box = qobject_cast<QMessageBox*>(w);
              box && box->isVisible() && box->text().toStdString().rfind(c.box, 0) == 0) {
            pulse_->Kill(SIGKILL);
            since_loss.start();
          }
        return;
      }
      if (rigctld.Ptt() == "0") {
        released = std::to_string(since_loss.elapsed()) + " ms";
        done = true;
      } else if (since_loss.elapsed() > 2000) {
        done = true;
      }
    });
    poll.start(50);
    c.open(*pulse_);
    EXPECT_TRUE(SpinUntil([&] { return done; }, 30000)) << "the box came";
    EXPECT_FALSE(released.empty()) << "the rig is still keyed 2 s after the output went";
    EXPECT_FALSE(p().app.transmitting) << released;
    EXPECT_TRUE(SpinUntil([&] { return rigctld.Ptt() == "0"; }, 3000));
    poll.stop();
    desktop_.reset();
  }
}

// A sound server that takes every connection and never says a word.
class SilentServer {
 public:
  explicit SilentServer(const std::string& path) : path_(path) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bound_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             listen(listener_, 16) == 0;
    thread_ = std::thread([this] {
      std::vector<int> taken;
      while (!done_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) taken.push_back(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
      }
      for (int fd : taken) close(fd);
    });
  }
  ~SilentServer() {
    done_ = true;
    thread_.join();
    close(listener_);
    unlink(path_.c_str());
  }
  bool bound() const { return bound_; }
  std::string address() const { return "unix:" + path_; }

 private:
  std::string path_;
  int listener_ = -1;
  bool bound_ = false;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A sound server that takes the connection and never answers holds the
// start 3 s at most, after which the program goes on as with no server,
// with the boxes of a start without one; and a stop signal during that
// start ends the program at once, as any stop does (exit 0). The program
// itself, offscreen.
TEST(SilentSoundServer, HoldsTheStartThreeSecondsAtMostAndAStopEndsItAtOnce) {
  testing::App();
  testing::TempDir dir;
  SilentServer server(dir / "native");
  ASSERT_TRUE(server.bound());
  struct Case {
    const char* what;
    int signal;  // sent 1 s after the start; 0: none, the start let run
  };
  const Case cases[] = {{"no stop", 0}, {"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string err = dir / "stderr";
    const std::string home = dir / "home";
    std::filesystem::create_directories(home);
    // The environment made before the fork: the child only execs.
    std::vector<std::string> env = {"PULSE_SERVER=" + server.address(), "HOME=" + home,
                                    "XDG_CONFIG_HOME=" + home + "/config", "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (name != "PULSE_SERVER" && name != "HOME" && name != "XDG_CONFIG_HOME" &&
          name != "QT_QPA_PLATFORM" && name != "DISPLAY")
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(MORVANE_APP), nullptr};
    const int out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out, 1);
      dup2(out, 2);
      // The start's box ("could not start recording") is left open, as
      // with nobody at the desk: a stop ends it.
      execve(MORVANE_APP, argv, envp.data());
      _exit(127);
    }
    close(out);
    ASSERT_GT(pid, 0);
    const auto wait_for_end = [&](int within_ms, int& status) {
      while (clock.elapsed() < within_ms) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return false;
    };
    int status = 0;
    if (c.signal != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      kill(pid, c.signal);
      const bool ended = wait_for_end(2500, status);
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      EXPECT_TRUE(ended) << "still running 1.5 s after the stop signal";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      // Past the waits for the server: the start's box is on standard error.
      std::string said;
      const bool told = [&] {
        while (clock.elapsed() < 4500) {
          said = testing::ReadFile(err);
          if (said.find("no sound server: it does not answer") != std::string::npos) return true;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
      }();
      EXPECT_TRUE(told) << clock.elapsed() << " ms: " << said;
      EXPECT_NE(said.find("morvane: error: could not start recording\n"), std::string::npos) << said;
      kill(pid, SIGTERM);
      EXPECT_TRUE(wait_for_end(8000, status));
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }
}

// Standard error, as the program writes it, into a file while in scope.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) : saved_(dup(2)) {
    std::fflush(stderr);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrToFile() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_;
};

// A device named that is not there: the box's own text, then the name
// and the devices present, in the box and on standard error alike.
TEST_F(OnPrivateServer, ADeviceThatIsNotThereIsNamedWithThoseThatAre) {
  ProgramOptions options;
  options.callsign = kDefaultCallsign;
  options.audio_in = "nosuchdev";  // as --audio-in and --audio-out give them
  options.audio_out = "nosuchout";
  options.given = {"audio-in", "audio-out"};
  BoxCloser boxes;
  const std::string err = dir_ / "stderr";
  {
    StderrToFile to_file(err);
    desktop_ = std::make_unique<morvane::Desktop>(options);
    desktop_->Start();
    EXPECT_FALSE(p().app.receiver_running);
    Choose(ids::kTransmit);
    EXPECT_FALSE(p().app.transmitting);
  }
  const std::string input = "no input named 'nosuchdev'; present: Remapped Monitor of Null Output (vmic)";
  const std::string output =
      "no output named 'nosuchout'; present: Null Output (vsink), Null Output (drain)";
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"could not start recording\n" + input,
                                                   "dsinit failed\n" + output}));
  std::ifstream in(err);
  std::string said, line;  // the program's own lines, not the platform's
  while (std::getline(in, line))
    if (line.rfind("morvane: ", 0) == 0) said += line + "\n";
  EXPECT_EQ(said, "morvane: error: could not start recording\nmorvane: error: " + input +
                            "\nmorvane: error: dsinit failed\nmorvane: error: " + output + "\n");
}

}  // namespace
}  // namespace morvane
