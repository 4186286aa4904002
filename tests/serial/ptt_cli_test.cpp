// The real program keys a pseudo-terminal whose RTS and DTR lines the
// preloaded modem-line shim provides and logs; the tests read the log.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/late_rig.h"
#include "support/morse_decoder.h"
#include "support/rigctld.h"
#include "support/shim_log.h"

namespace {

using namespace morvane::testing;

class PttCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir_template = (std::filesystem::temp_directory_path() / "morvane-ptt-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
    dir_ = dir_template;
    chmod(dir_.c_str(), 0777);  // the program may run as nobody
    log_ = dir_ + "/modem.log";
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    device_ = name;
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(slave_);
    close(master_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);  // with what the sound server's reader left
  }

  struct Run {
    std::vector<std::string> args = {};
    std::vector<std::string> env = {};
    const char* program = MORVANE_CLI;
    bool as_nobody = false;
    bool modem_lines = true;  // the shim preloaded: the pseudo-terminal has RTS and DTR
  };

  void Start(const Run& run) {
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      int out = open((dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      int err = open((dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      dup2(out, 1);
      dup2(err, 2);
      if (run.modem_lines) setenv("LD_PRELOAD", MORVANE_MODEM_SHIM, 1);
      setenv("MORVANE_MODEM_LOG", log_.c_str(), 1);
      unsetenv("MORVANE_COM1");
      unsetenv("MORVANE_COM2");
      for (const std::string& e : run.env) putenv(const_cast<char*>(e.c_str()));
      if (run.as_nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        _exit(125);
      std::vector<char*> argv{const_cast<char*>(run.program)};
      for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(run.program, argv.data());
      _exit(126);
    }
  }

  // Waits (10 s at most) for the program to end; returns its exit code, or
  // -1 if it had to be killed.
  int Wait() {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // Waits (10 s at most) until the log shows the transmitter keyed.
  bool WaitKeyed() {
    const Lines keyed = Concat(kOpened, {"RTS 1", "DTR 1"});
    for (int i = 0; i < 1000; ++i) {
      if (ReadLog(log_) == keyed) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  int RunToEnd(const Run& run) {
    Start(run);
    return Wait();
  }

  // A mid-gray picture for transmit.
  std::string Picture() {
    const std::string path = dir_ + "/picture.pgm";
    std::ofstream out(path, std::ios::binary);
    out << "P5\n160 120\n255\n" << std::string(160 * 120, '\x80');
    return path;
  }

  std::string Out() { return ReadFile(dir_ + "/out"); }
  std::string Err() { return ReadFile(dir_ + "/err"); }

  std::string dir_, log_, device_;
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
};

const Lines kKeyedAndReleased =
    Concat(kOpened, {"RTS 1", "DTR 1", "RTS 0", "DTR 0", "close hupcl"});

TEST_F(PttCli, KeysForTheTimeAndReleasesRtsFirstEachWay) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"device path", {"ptt", device_, "--on-for", "0.2"}, {}},
      {"COM1 by option", {"ptt", "COM1", "--on-for", "0.2", "--com1", device_}, {}},
      {"COM2: by environment", {"ptt", "COM2:", "--on-for", "0.2"}, {"MORVANE_COM2=" + device_}},
      {"option over environment",
       {"ptt", "com1", "--on-for", "0", "--com1", device_},
       {"MORVANE_COM1=/dev/null/not-this"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(log_.c_str());
    EXPECT_EQ(RunToEnd({c.args, c.env}), 0) << Err();
    EXPECT_EQ(ReadLog(log_), kKeyedAndReleased);
    EXPECT_NE(Out().find("PTT on"), std::string::npos) << Out();
    EXPECT_NE(Out().find("PTT off"), std::string::npos) << Out();
  }
}

TEST_F(PttCli, StopSignalsReleaseAtOnce) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    unlink(log_.c_str());
    Start({{"ptt", device_, "--on-for", "600"}});
    ASSERT_TRUE(WaitKeyed()) << Err();
    kill(pid_, sig);
    EXPECT_EQ(Wait(), 128 + sig) << Err();
    // Released and closed by the command itself: the rescue would end the
    // process without closing the port.
    EXPECT_EQ(ReadLog(log_), kKeyedAndReleased);
    EXPECT_NE(Out().find("released"), std::string::npos) << Out();
  }
}

// A program that no longer looks at the stop signals, or that calls exit()
// while keyed, still lets the lines go, RTS first.
TEST_F(PttCli, RescuePathsDropTheLines) {
  struct Case {
    const char* what;
    const char* mode;
    std::vector<int> signals;
    int exit_code;
  };
  const Case cases[] = {
      {"stuck, one signal: the two-second rescue", "stuck", {SIGTERM}, 128 + SIGTERM},
      {"stuck, a second signal", "stuck", {SIGINT, SIGINT}, 128 + SIGINT},
      {"exit() while keyed", "exit", {}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(log_.c_str());
    Start({{c.mode, device_}, {}, MORVANE_KEYER_HELPER});
    if (!c.signals.empty()) {
      ASSERT_TRUE(WaitKeyed()) << Err();
    }
    for (int sig : c.signals) {
      kill(pid_, sig);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(Wait(), c.exit_code) << Err();
    Lines log = ReadLog(log_);
    const Lines released = Concat(kOpened, {"RTS 1", "DTR 1", "RTS 0", "DTR 0"});
    ASSERT_GE(log.size(), released.size());
    EXPECT_EQ(Lines(log.begin(), log.begin() + released.size()), released);
    for (auto line = log.begin() + released.size(); line != log.end(); ++line)
      EXPECT_TRUE(*line == "RTS 0" || *line == "DTR 0" || *line == "close hupcl") << *line;
  }
}

TEST_F(PttCli, PortThatCannotBeOpenedIsNamedAndNothingIsKeyed) {
  EXPECT_EQ(RunToEnd({{"ptt", dir_ + "/no-such-tty", "--on-for", "1"}}), 1);
  EXPECT_NE(Err().find("no such device"), std::string::npos) << Err();
  EXPECT_EQ(ReadLog(log_), Lines{});

  for (const char* port : {"COM2", "com2:"}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(RunToEnd({{"ptt", port, "--on-for", "1", "--com2", "/etc/hostname"}}), 1);
    EXPECT_NE(Err().find("port COM2 (/etc/hostname): not a serial port"), std::string::npos)
        << Err();
  }
}

// A pseudo-terminal without the shim opens like a serial port but has no
// modem lines: every change fails, and the tool must not claim it keyed.
TEST_F(PttCli, LinesThatCannotBeChangedAreAnError) {
  Run run{{"ptt", "COM1", "--on-for", "0.2", "--com1", device_}};
  run.modem_lines = false;
  EXPECT_EQ(RunToEnd(run), 1);
  EXPECT_NE(Err().find("RTS and DTR could not be raised on COM1 (" + device_ + ")"),
            std::string::npos)
      << Err();
  EXPECT_EQ(Out().find("PTT on"), std::string::npos) << Out();
}

// The port itself without read and write permission. Root opens it all the
// same, so as root the program runs as user nobody.
TEST_F(PttCli, PortWithoutPermissionHintsAtDialout) {
  ASSERT_EQ(chmod(device_.c_str(), 0), 0);
  Start({{"ptt", device_, "--on-for", "1"}, {}, MORVANE_CLI, geteuid() == 0});
  const int code = Wait();
  if (code == 125 || code == 126)
    GTEST_SKIP() << "cannot run the program as user nobody (exit " << code << ")";
  EXPECT_EQ(code, 1);
  EXPECT_NE(Err().find("permission denied"), std::string::npos) << Err();
  EXPECT_NE(Err().find("dialout"), std::string::npos) << Err();
  EXPECT_EQ(ReadLog(log_), Lines{});
}

// A private sound server (no sound card needed), started by
// tests/audio/private_pulse.sh.
struct PrivatePulse {
  std::string dir;
  int pid = -1;

  ~PrivatePulse() { Remove(); }

  // Empty when the server runs, else why not.
  std::string Start() {
    std::string dir_template = (std::filesystem::temp_directory_path() / "morvane-pulse-XXXXXX").string();
    if (!mkdtemp(dir_template.data())) return "no folder for the server";
    dir = dir_template;
    const std::string command = "bash -c 'source \"$0\" && start_private_pulse \"$1\" >\"$1/start.log\" "
                                "2>&1 && echo $PULSE_PID >\"$1/pid\"' " MORVANE_PRIVATE_PULSE " " +
                                dir;
    if (std::system(command.c_str()) != 0) return ReadFile(dir + "/start.log");
    pid = std::atoi(ReadFile(dir + "/pid").c_str());
    return pid > 0 ? "" : "no server pid";
  }
  void Kill(int sig) {
    if (pid > 0) kill(pid, sig);
    pid = -1;
  }
  void Remove() {
    Kill(SIGTERM);
    if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
    dir.clear();
  }
  std::vector<std::string> Env() const {
    return {"HOME=" + dir + "/home", "XDG_RUNTIME_DIR=" + dir + "/run",
            "PULSE_SERVER=unix:" + dir + "/run/pulse/native"};
  }
};

// transmit --ptt through one private sound server for the suite.
class TransmitPtt : public PttCli {
 protected:
  static void SetUpTestSuite() {
    const std::string failure = pulse_.Start();
    ASSERT_EQ(failure, "");
  }
  static void TearDownTestSuite() { pulse_.Remove(); }

  void SetUp() override {
    PttCli::SetUp();
    ASSERT_GT(pulse_.pid, 0) << "no sound server";
    picture_ = Picture();
  }

  static std::vector<std::string> PulseEnv() { return pulse_.Env(); }

  static PrivatePulse pulse_;
  std::string picture_;
};

PrivatePulse TransmitPtt::pulse_;

TEST_F(TransmitPtt, KeysWhileTheSoundRunsAndReleasesAtTheEnd) {
  EXPECT_EQ(RunToEnd({{"transmit", picture_, "--seconds", "1", "--ptt", "COM2", "--com2", device_},
                      PulseEnv()}),
            0)
      << Err();
  EXPECT_EQ(ReadLog(log_), kKeyedAndReleased);
  EXPECT_EQ(Err().find("warning"), std::string::npos) << Err();
}

// --cw-id: the call sign in Morse after the last frame, heard on the sound
// server's monitor, with the port still keyed for it and released at the
// end: the run lasts the Morse longer than --seconds.
TEST_F(TransmitPtt, CwIdSendsTheCallSignBeforeTheRelease) {
  const std::string recording = dir_ + "/heard.raw";
  std::string env;
  for (const std::string& e : PulseEnv()) env += "'" + e + "' ";
  ASSERT_EQ(std::system(("env " + env + "parec -d vsink.monitor --raw --format=u8 --rate=11025 --channels=1 >'" +
                         recording + "' 2>/dev/null & echo $! >'" + dir_ + "/parec.pid'")
                            .c_str()),
            0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto started = std::chrono::steady_clock::now();
  // The first frame sounds 2 s after the start.
  EXPECT_EQ(RunToEnd({{"transmit", picture_, "--seconds", "3", "--ptt", device_, "--cw-id", "R2ABC",
                       "--cw-wpm", "30"},
                      PulseEnv()}),
            0)
      << Err();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int parec = std::atoi(ReadFile(dir_ + "/parec.pid").c_str());
  ASSERT_GT(parec, 0);
  kill(parec, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ReadLog(log_), kKeyedAndReleased);
  EXPECT_GE(seconds, 3.0 + 2.6) << "keyed for the Morse (66 units of 40 ms) after the run";

  const std::string text = ReadFile(recording);
  const std::vector<uint8_t> heard(text.begin(), text.end());
  // The last frame's tone (at least one whole frame), then the ID's lead of
  // silence.
  size_t at = 0;
  while (at < heard.size() && heard[at] == 128) ++at;
  const size_t frames_from = at;
  size_t quiet = 0;
  for (; at < heard.size() && quiet < 1000; ++at) quiet = std::abs(heard[at] - 128) <= 2 ? quiet + 1 : 0;
  ASSERT_LT(at, heard.size()) << "no silence after the frames";
  EXPECT_GE(at - 1000 - frames_from, 7920u) << "a frame first";
  const morvane::test::MorseReading r = morvane::test::ReadMorse(heard, at);
  EXPECT_EQ(r.text, "R2ABC");
  EXPECT_NEAR(r.unit, 441, 0.05 * 441);
}

TEST_F(TransmitPtt, StopSignalsReleaseAtOnce) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    unlink(log_.c_str());
    Start({{"transmit", picture_, "--ptt", device_}, PulseEnv()});
    ASSERT_TRUE(WaitKeyed()) << Err();
    kill(pid_, sig);
    EXPECT_EQ(Wait(), 0) << Err();  // a stopped transmission is a finished one
    EXPECT_EQ(ReadLog(log_), kKeyedAndReleased);
  }
}

TEST_F(TransmitPtt, PortThatCannotBeOpenedWarnsAndTheSoundGoesOn) {
  EXPECT_EQ(RunToEnd({{"transmit", picture_, "--seconds", "0.5", "--ptt", dir_ + "/no-such-tty"},
                      PulseEnv()}),
            0)
      << Err();
  EXPECT_NE(Err().find("warning: cannot open the PTT port " + dir_ + "/no-such-tty: no such "
                       "device; sending without keying"),
            std::string::npos)
      << Err();
  EXPECT_EQ(ReadLog(log_), Lines{});
}

TEST_F(TransmitPtt, LinesThatCannotBeChangedWarnAndTheSoundGoesOn) {
  Run run{{"transmit", picture_, "--seconds", "0.5", "--ptt", device_}, PulseEnv()};
  run.modem_lines = false;
  EXPECT_EQ(RunToEnd(run), 0) << Err();
  for (const char* change : {"raised", "dropped"})
    EXPECT_NE(Err().find(std::string("warning: RTS and DTR could not be ") + change + " on " +
                         device_),
              std::string::npos)
        << Err();
}

// --ptt with a rig keys it by CAT while the sound runs and releases it on
// the stop signal; a rig that cannot be opened is an error and nothing is
// sent; the rig going away mid-transmission still lets the run end at once.
TEST_F(TransmitPtt, RigKeyedByCatWhileTheSoundRuns) {
  morvane::testing::Rigctld rigctld;
  ASSERT_TRUE(rigctld.Start());
  Start({{"transmit", picture_, "--ptt", rigctld.address()}, PulseEnv()});
  ASSERT_TRUE(rigctld.WaitForPtt("1", std::chrono::seconds(10))) << Err();
  kill(pid_, SIGTERM);
  EXPECT_EQ(Wait(), 0) << Err();
  EXPECT_EQ(rigctld.Ptt(), "0");

  Start({{"transmit", picture_, "--ptt", rigctld.address()}, PulseEnv()});
  ASSERT_TRUE(rigctld.WaitForPtt("1", std::chrono::seconds(10))) << Err();
  rigctld.Kill();
  // Gone, it cannot confirm the release: tried again until the bound, and
  // the run fails saying so.
  const auto begin = std::chrono::steady_clock::now();
  kill(pid_, SIGTERM);
  EXPECT_EQ(Wait(), 1) << Err();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(7));
  EXPECT_NE(Err().find("morvane-cli transmit: the PTT rig rigctld at " + rigctld.address().substr(8) +
                       " did not release: the rig may still be keyed"),
            std::string::npos)
      << Err();

  const std::string nobody = "rigctld:127.0.0.1:" + std::to_string(morvane::testing::Rigctld::FreePort());
  EXPECT_EQ(RunToEnd({{"transmit", picture_, "--seconds", "5", "--ptt", nobody}, PulseEnv()}), 1);
  EXPECT_NE(Err().find("cannot open the PTT rig rigctld at " + nobody.substr(8) + ": IO error"),
            std::string::npos)
      << Err();
  EXPECT_EQ(Err().find("underruns"), std::string::npos) << "nothing was sent: " << Err();
}

// A rig whose answer to the key or to the release comes late. A key not
// confirmed in time may have keyed all the same, and a release is tried
// on a new connection until the rig answers or 5 s have passed: however it
// goes, the rig ends released, and the tool says what it knows.
struct LateAnswer {
  const char* what;
  int key_ms, release_ms;  // how long the rig holds each command
  bool confirmed;          // the release answered within its bound
  bool key_confirmed;
};
const LateAnswer kLateAnswers[] = {
    {"key answered in 0.5 s", 500, 0, true, true},
    {"key answered in 1.5 s", 1500, 0, true, false},
    {"key answered in 5 s", 5000, 0, true, false},
    {"release answered in 0.5 s", 0, 500, true, true},
    {"release answered in 1.5 s", 0, 1500, true, true},
    {"release answered in 5 s", 0, 5000, false, true},
};

// What the rig behind says once every held command has reached it.
std::string FinalPtt(LateRig& rig) {
  EXPECT_TRUE(rig.WaitUntilPassedOn(std::chrono::seconds(12)));
  return rig.rig().Ptt();
}

void ExpectSaysWhatIsKnown(const LateAnswer& c, int code, const std::string& out,
                           const std::string& err) {
  EXPECT_EQ(code, c.confirmed && c.key_confirmed ? 0 : 1) << err;
  if (!c.key_confirmed) {
    EXPECT_NE(err.find(" did not confirm the key (it may be keyed): the rig did not answer within 1 s"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("refused to key"), std::string::npos) << err;
  }
  if (c.confirmed) {
    EXPECT_EQ(err.find("did not release"), std::string::npos) << err;
    if (!c.key_confirmed) {
      EXPECT_NE(err.find("; released"), std::string::npos) << err;
    }
  } else {
    EXPECT_NE(err.find(" did not release: the rig may still be keyed: no answer to the release "
                       "within 5 s"),
              std::string::npos)
        << err;
  }
  (void)out;
}

TEST_F(PttCli, RigThatAnswersLateEndsReleased) {
  for (const LateAnswer& c : kLateAnswers) {
    SCOPED_TRACE(c.what);
    LateRig rig(std::chrono::milliseconds(c.key_ms), std::chrono::milliseconds(c.release_ms));
    ASSERT_TRUE(rig.Start());
    const auto begin = std::chrono::steady_clock::now();
    const int code = RunToEnd({{"ptt", "--ptt", rig.address(), "--on-for", "0.3"}});
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(7500));
    ExpectSaysWhatIsKnown(c, code, Out(), Err());
    if (c.confirmed && c.key_confirmed) {
      EXPECT_NE(Out().find("PTT off"), std::string::npos) << Out();
    }
    EXPECT_EQ(FinalPtt(rig), "0");
  }
}

TEST_F(TransmitPtt, RigThatAnswersLateEndsReleased) {
  for (const LateAnswer& c : kLateAnswers) {
    SCOPED_TRACE(c.what);
    LateRig rig(std::chrono::milliseconds(c.key_ms), std::chrono::milliseconds(c.release_ms));
    ASSERT_TRUE(rig.Start());
    const int code = RunToEnd({{"transmit", picture_, "--seconds", "1", "--ptt", rig.address()},
                               PulseEnv()});
    ExpectSaysWhatIsKnown(c, code, Out(), Err());
    EXPECT_EQ(FinalPtt(rig), "0");
  }
}

// A rig that takes the connection and never answers: a stop signal during
// its open ends the tool at once, as every other stop does.
TEST_F(PttCli, StopSignalDuringARigsOpenEndsAtOnce) {
  SilentRig rig;
  ASSERT_TRUE(rig.listening());
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Start({{"ptt", "--ptt", rig.address(), "--on-for", "5"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto begin = std::chrono::steady_clock::now();
    kill(pid_, sig);
    EXPECT_EQ(Wait(), 128 + sig) << Err();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1000));
    EXPECT_EQ(Out(), std::string("PTT off: nothing keyed, stopped on SIG") + sigabbrev_np(sig) + "\n");
  }
}

TEST_F(PttCli, PttKeysHamlibsDummyRigDirectly) {
  EXPECT_EQ(RunToEnd({{"ptt", "--ptt", "hamlib:1", "--on-for", "0.2"}}), 0) << Err();
  EXPECT_EQ(Out(), "PTT on: Hamlib Dummy (Hamlib model 1) keyed for 0.2 s\nPTT off\n");
  EXPECT_EQ(RunToEnd({{"ptt", "COM1", "--ptt", "hamlib:1", "--on-for", "0.2"}}), 2);
}

// Without sound the radio would only send a dead carrier: the port is left
// alone.
TEST_F(PttCli, TransmitWhoseSoundFailsKeysNothing) {
  EXPECT_EQ(RunToEnd({{"transmit", Picture(), "--seconds", "5", "--ptt", device_},
                      {"PULSE_SERVER=unix:" + dir_ + "/no-such-socket", "HOME=" + dir_}}),
            1);
  EXPECT_NE(Err().find("dsinit failed"), std::string::npos) << Err();
  EXPECT_EQ(ReadLog(log_), Lines{});
}

// The sound server goes away while the radio is keyed: the output has
// stopped, and the radio must not send a dead carrier.
TEST_F(PttCli, TransmitWhoseSoundServerGoesAwayReleasesTheRadioAndFails) {
  for (int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    unlink(log_.c_str());
    PrivatePulse pulse;
    const std::string failure = pulse.Start();
    ASSERT_EQ(failure, "");
    Start({{"transmit", Picture(), "--ptt", device_}, pulse.Env()});
    ASSERT_TRUE(WaitKeyed()) << Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    pulse.Kill(sig);
    EXPECT_EQ(Wait(), 1) << Err();  // without --seconds: it ends by itself
    EXPECT_EQ(ReadLog(log_), kKeyedAndReleased);
    EXPECT_NE(Err().find("morvane-cli transmit: the sound output stopped: Null Output (vsink)"),
              std::string::npos)
        << Err();
    pulse.Remove();
  }
}

}  // namespace
