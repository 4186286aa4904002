// The station settings: station.ini read and written, what the command line
// leaves to it, and what the dialog's OK keeps.
#include "app/station_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSettings>
#include <cstdlib>
#include <fstream>
#include <map>

#include "app/options.h"
#include "app/station_settings.h"
#include "support/env_map.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

using testing::Env;

ProgramOptions Parse(const std::vector<std::string>& args, const Env& env = {}) {
  return ParseProgramOptions(args, testing::EnvOf(env));
}

StationConfig Chosen() {
  StationConfig c;
  c.audio_in = "Second Mic";
  c.audio_out = "Second Speaker";
  c.ptt1 = "rigctld:127.0.0.1:4533";
  c.ptt2 = "hamlib:1020:/dev/ttyUSB0:9600";
  c.ptt_delay_ms = 250;
  c.callsign = "DL0ABC";
  c.callsign_on_picture = true;
  c.cw_id = true;
  c.cw_wpm = 27;
  c.cw_tone_hz = 900;
  c.receiver = ReceiverKind::enhanced;
  c.average_frames = 8;
  c.squelch_db = 10;
  return c;
}

// Written under XDG_CONFIG_HOME and read back the same; an empty file gives
// the defaults; values that cannot be used are named and left at theirs.
TEST(StationConfig, WrittenUnderTheConfigFolderAndReadBack) {
  testing::TempDir dir;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string kept = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
  EXPECT_EQ(ReadStationConfig(*OpenStationSettings()), StationConfig{});
  EXPECT_EQ(WriteStationConfig(*OpenStationSettings(), Chosen()), "");
  EXPECT_TRUE(std::filesystem::exists(dir.path / "morvane" / "station.ini"));
  std::vector<std::string> problems;
  EXPECT_EQ(ReadStationConfig(*OpenStationSettings(), &problems), Chosen());
  EXPECT_EQ(problems, std::vector<std::string>{});
  // morvane-cli station reads the same file without Qt, texts that INI
  // quotes and non-Latin call signs included.
  EXPECT_EQ(StationIniPath(), (dir.path / "morvane" / "station.ini").string());
  EXPECT_EQ(ReadStationIni(StationIniPath(), &problems), Chosen());
  StationConfig quoted = Chosen();
  quoted.audio_in = "Mic, \"front\" ; left";
  quoted.callsign = "R3ABC/П";
  EXPECT_EQ(WriteStationConfig(*OpenStationSettings(), quoted), "");
  EXPECT_EQ(ReadStationIni(StationIniPath(), &problems), quoted);
  EXPECT_EQ(problems, std::vector<std::string>{});
  // Publishing's keys only while it is set (a station that does not
  // publish keeps the file it had), the credentials by their file's path.
  const std::string ini = StationIniPath();
  const auto text = [&ini] {
    std::ifstream in(ini);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(text().find("mqtt"), std::string::npos) << text();
  StationConfig publishing = quoted;
  publishing.mqtt_url = "mqtts://[::1]:8883";
  publishing.mqtt_cafile = dir / "ca.crt";
  publishing.mqtt_credentials = dir / "credentials";
  EXPECT_EQ(WriteStationConfig(*OpenStationSettings(), publishing), "");
  EXPECT_EQ(ReadStationIni(ini, &problems), publishing);
  EXPECT_EQ(ReadStationConfig(*OpenStationSettings()), publishing);
  EXPECT_EQ(WriteStationConfig(*OpenStationSettings(), quoted), "");
  EXPECT_EQ(text().find("mqtt"), std::string::npos) << "the URL emptied: " << text();
  if (old) setenv("XDG_CONFIG_HOME", kept.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");

  std::ofstream(dir / "bad.ini") << "[ptt]\ndelay_ms=1001\n[station]\ncallsign_on_picture=yes\n"
                                    "cw_id=on\ncw_wpm=31\ncw_tone_hz=799\n"
                                    "[receive]\nreceiver=fancy\naverage=0\nsquelch_db=16\n";
  QSettings bad(QString::fromStdString(dir / "bad.ini"), QSettings::IniFormat);
  const StationConfig read = ReadStationConfig(bad, &problems);
  EXPECT_EQ(read, StationConfig{});
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "station.ini: ptt/delay_ms is '1001', not 0 to 1000",
                          "station.ini: station/callsign_on_picture is 'yes', not true or false",
                          "station.ini: station/cw_id is 'on', not true or false",
                          "station.ini: station/cw_wpm is '31', not 15 to 30",
                          "station.ini: station/cw_tone_hz is '799', not 800 to 2300",
                          "station.ini: receive/receiver is 'fancy', not exact or enhanced",
                          "station.ini: receive/average is '0', not 1 to 32",
                          "station.ini: receive/squelch_db is '16', not 0 to 15",
                      }));
  // The squelch at each end of its range, below it and in words.
  for (const auto& [text, db] : std::vector<std::pair<std::string, int32_t>>{
           {"0", 0}, {"15", 15}, {"-1", kSquelchDefaultDb}, {"6 dB", kSquelchDefaultDb}}) {
    // A file each: QSettings keeps what it read of a file for the process.
    const std::string file = dir / ("squelch" + std::to_string(text.size()) + text[0] + ".ini");
    std::ofstream(file) << "[receive]\nsquelch_db=" << text << "\n";
    QSettings squelch(QString::fromStdString(file), QSettings::IniFormat);
    problems.clear();
    EXPECT_EQ(ReadStationConfig(squelch, &problems).squelch_db, db) << text;
    EXPECT_EQ(problems.size(), db == kSquelchDefaultDb ? 1u : 0u) << text;
  }
}

TEST(StationConfig, AFileThatCannotBeWrittenIsNamedWithTheReason) {
  testing::TempDir dir;
  // A plain file named "config" keeps the folder config/morvane from being made. This fails for
  // root as well, which taking away write permission would not.
  std::ofstream(dir / "config") << "a file where the folder should be\n";
  const std::string path = dir / "config/morvane/station.ini";
  QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
  EXPECT_EQ(WriteStationConfig(settings, Chosen()),
            "the station settings could not be written to " + path +
                ": no permission, or the folder cannot be made");
}

// A station.ini that is a FIFO: the dialog's OK gets the message for its
// box, naming the file and why, and nothing opens or replaces the FIFO.
TEST(StationConfig, AFifoAsTheFileIsNamedAndLeftAsItIs) {
  testing::TempDir dir;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string kept = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
  std::filesystem::create_directories(dir.path / "morvane");
  const std::string ini = dir / "morvane/station.ini";
  ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
  EXPECT_FALSE(StationSettingsExist());
  EXPECT_EQ(ReadStationConfig(*OpenStationSettings()), StationConfig{});
  EXPECT_EQ(WriteStationConfig(*OpenStationSettings(), Chosen()),
            "the station settings could not be written to " + ini +
                ": is a FIFO, not a regular file: left as it is");
  EXPECT_TRUE(std::filesystem::is_fifo(ini));
  EXPECT_EQ(testing::NamesIn(dir.path / "morvane"), std::vector<std::string>{"station.ini"});
  if (old) setenv("XDG_CONFIG_HOME", kept.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

// Options and the environment's port names win for the run; the saved
// values fill in the rest; a saved ADDRESS that does not read is named.
TEST(StationConfig, TheCommandLineOverridesTheSavedValuesForTheRun) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Env env;
    std::string audio_in, audio_out, com1, callsign;
    std::optional<platform::RigAddress> com1_rig, com2_rig;
    ReceiverKind receiver;
    int32_t squelch_db = 10;
  };
  const platform::RigAddress rigctld{platform::kRigctldModel, "127.0.0.1:4533", 0};
  const platform::RigAddress ic{1020, "/dev/ttyUSB0", 9600};
  const Case cases[] = {
      {"all saved", {}, {}, "Second Mic", "Second Speaker", "/dev/ttyS0", "DL0ABC", rigctld, ic,
       ReceiverKind::enhanced},
      {"options", {"--audio-out", "vsink", "--callsign", "G0XYZ", "--ptt1", "serial:/dev/ttyACM0",
                   "--receiver", "exact"},
       {}, "Second Mic", "vsink", "/dev/ttyACM0", "G0XYZ", std::nullopt, ic, ReceiverKind::exact},
      {"--com1", {"--com1", "/dev/pts/3"}, {}, "Second Mic", "Second Speaker", "/dev/pts/3",
       "DL0ABC", std::nullopt, ic, ReceiverKind::enhanced},
      {"MORVANE_COM1", {}, {{"MORVANE_COM1", "/dev/ttyUSB3"}}, "Second Mic", "Second Speaker",
       "/dev/ttyUSB3", "DL0ABC", std::nullopt, ic, ReceiverKind::enhanced},
      {"the loopback card", {"--loopback"}, {}, "", "", "/dev/ttyS0", "DL0ABC", rigctld, ic,
       ReceiverKind::enhanced},
      {"--squelch", {"--squelch", "3"}, {}, "Second Mic", "Second Speaker", "/dev/ttyS0", "DL0ABC",
       rigctld, ic, ReceiverKind::enhanced, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramOptions o = Parse(c.args, c.env);
    std::vector<std::string> problems;
    ApplySavedStation(o, Chosen(), &problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_EQ(o.audio_in, c.audio_in);
    EXPECT_EQ(o.audio_out, c.audio_out);
    EXPECT_EQ(o.port_names.com1, c.com1);
    EXPECT_EQ(o.port_names.com1_rig, c.com1_rig);
    EXPECT_EQ(o.port_names.com2_rig, c.com2_rig);
    EXPECT_EQ(o.callsign, c.callsign);
    EXPECT_EQ(o.receiver, c.receiver);
    EXPECT_EQ(o.squelch_db, c.squelch_db);
    EXPECT_EQ(StationInUse(o).squelch_db, c.squelch_db);
    EXPECT_EQ(o.ptt_delay_ms, 250);
    EXPECT_TRUE(o.callsign_on_picture);
  }

  ProgramOptions o = Parse({});
  StationConfig saved;
  saved.ptt2 = "hamlib:ft817";
  std::vector<std::string> problems;
  ApplySavedStation(o, saved, &problems);
  EXPECT_EQ(o.port_names.com2, "/dev/ttyS1");
  EXPECT_EQ(o.port_names.com2_rig, std::nullopt);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind("station.ini: ptt/com2 'hamlib:ft817': the rig model is a number", 0),
            0u)
      << problems[0];
  // Nothing saved: the run is as the options alone make it.
  EXPECT_EQ(StationInUse(o).ptt1, "serial:/dev/ttyS0");
  EXPECT_EQ(StationInUse(o).callsign, "N0CALL");
}

// OK keeps what the user changed; what the dialog showed because an
// option chose it for this run stays unsaved.
TEST(StationConfig, TheDialogKeepsOnlyWhatTheUserChanged) {
  StationConfig saved;
  saved.audio_out = "Second Speaker";
  StationConfig shown = saved;
  shown.audio_out = "vsink";  // --audio-out vsink
  shown.callsign = "N0CALL";
  StationConfig chosen = shown;
  chosen.audio_in = "Second Mic";
  chosen.receiver = ReceiverKind::enhanced;
  chosen.average_frames = 4;
  chosen.squelch_db = 9;
  const StationConfig kept = KeptAfterDialog(saved, shown, chosen);
  StationConfig want = saved;
  want.audio_in = "Second Mic";
  want.receiver = ReceiverKind::enhanced;
  want.average_frames = 4;
  want.squelch_db = 9;
  EXPECT_EQ(kept, want);
  EXPECT_EQ(KeptAfterDialog(saved, shown, shown), saved);
  // A squelch given by --squelch for the run is not saved by an OK.
  shown.squelch_db = 12;
  EXPECT_EQ(KeptAfterDialog(saved, shown, shown).squelch_db, kSquelchDefaultDb);
}

}  // namespace
}  // namespace morvane
