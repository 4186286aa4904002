// The desktop program's command line: what each option chooses, the port
// names from the environment and the options, and the refusals.
#include <gtest/gtest.h>

#include <map>

#include "app/options.h"
#include "frontend/errors.h"
#include "support/env_map.h"

namespace morvane {
namespace {

using testing::Env;

// Environment defaults to an empty map, so a case that names no variables expects the built-in
// defaults. The arguments start at the first option, without the program's name.
ProgramOptions Parse(const std::vector<std::string>& args, const Env& env = {}) {
  return ParseProgramOptions(args, testing::EnvOf(env));
}

TEST(ProgramOptions, WhatEachChooses) {
  struct Case {
    std::vector<std::string> args;
    Env env;
    // In a row these follow the arguments and the environment in this order, with loopback last;
    // an empty string means the option was left unset.
    std::string audio_in, audio_out, com1, com2, callsign, platform;
    bool loopback;
  };
  // For the ports an option wins over its variable, and the variable over the default: with
  // MORVANE_COM1 at /dev/ttyUSB0, --com1 /dev/pts/3 gives /dev/pts/3. A variable set to nothing
  // counts as unset, so com1 falls back to /dev/ttyS0. Each port is settled on its own.
  const Case cases[] = {
      {{}, {}, "", "", "/dev/ttyS0", "/dev/ttyS1", "N0CALL", "", false},
      {{"--audio-in", "vmic", "--audio-out", "3"}, {}, "vmic", "3", "/dev/ttyS0", "/dev/ttyS1",
       "N0CALL", "", false},
      {{"--loopback", "--callsign", "DL0ABC"}, {}, "", "", "/dev/ttyS0", "/dev/ttyS1", "DL0ABC", "",
       true},
      {{}, {{"MORVANE_COM1", "/dev/ttyUSB0"}, {"MORVANE_COM2", "/dev/ttyUSB1"}}, "", "",
       "/dev/ttyUSB0", "/dev/ttyUSB1", "N0CALL", "", false},
      {{"--com1", "/dev/pts/3"}, {{"MORVANE_COM1", "/dev/ttyUSB0"}}, "", "", "/dev/pts/3",
       "/dev/ttyS1", "N0CALL", "", false},
      {{"--com2", "/dev/pts/4"}, {{"MORVANE_COM1", ""}}, "", "", "/dev/ttyS0", "/dev/pts/4",
       "N0CALL", "", false},
      {{"-platform", "offscreen"}, {}, "", "", "/dev/ttyS0", "/dev/ttyS1", "N0CALL", "offscreen",
       false},
      {{"--platform", "xcb"}, {}, "", "", "/dev/ttyS0", "/dev/ttyS1", "N0CALL", "xcb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProgramOptions o = Parse(c.args, c.env);
    EXPECT_EQ(o.audio_in, c.audio_in);
    EXPECT_EQ(o.audio_out, c.audio_out);
    EXPECT_EQ(o.port_names.com1, c.com1);
    EXPECT_EQ(o.port_names.com2, c.com2);
    EXPECT_EQ(o.callsign, c.callsign);
    EXPECT_EQ(o.platform, c.platform);
    EXPECT_EQ(o.loopback, c.loopback);
    EXPECT_FALSE(o.help);
    EXPECT_FALSE(o.version);
  }
  // Parsed apart from the table, because its loop expects help and version to be false for every
  // row.
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"--version"}).version);
  EXPECT_FALSE(Parse({}).data_folder);
  EXPECT_TRUE(Parse({"--data-folder"}).data_folder);
  EXPECT_EQ(Parse({}).language, "");
  EXPECT_EQ(Parse({"--language", "en"}).language, "en");
  EXPECT_EQ(Parse({"--language", "ru"}).language, "ru");
  // The default level alone cannot show whether the user chose it, so given records only options
  // that were on the command line.
  EXPECT_EQ(Parse({}).squelch_db, 6);
  EXPECT_EQ(Parse({}).given.count("squelch"), 0u);
  // 0 and 15 are the ends of the accepted range; -1 and 16, just outside it, are among the
  // refusals below.
  for (const int db : {0, 10, 15}) {
    const ProgramOptions o = Parse({"--squelch", std::to_string(db)});
    EXPECT_EQ(o.squelch_db, db);
    EXPECT_EQ(o.given.count("squelch"), 1u) << "the run's own, over station.ini";
  }
}

// The receiver options are the command-line tool's: the same names, the
// same refusals (each a usage error, exit 2, tested in command_line_test).
TEST(ProgramOptions, ReceiverChoice) {
  struct Case {
    std::vector<std::string> args;
    ReceiverKind kind;
    int32_t average_frames;
  };
  // The last row puts --average before the receiver it depends on, so the pair can only be judged
  // once all arguments are read. Without --average the count is 1, and 32 is the largest accepted.
  const Case cases[] = {
      {{}, ReceiverKind::exact, 1},
      {{"--receiver", "exact"}, ReceiverKind::exact, 1},
      {{"--receiver", "enhanced"}, ReceiverKind::enhanced, 1},
      {{"--loopback", "--receiver", "enhanced", "--average", "8"}, ReceiverKind::enhanced, 8},
      {{"--average", "32", "--receiver", "enhanced"}, ReceiverKind::enhanced, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProgramOptions o = Parse(c.args);
    EXPECT_EQ(o.receiver, c.kind);
    EXPECT_EQ(o.average_frames, c.average_frames);
  }
}

TEST(ProgramOptions, RefusalsSayWhat) {
  struct Case {
    std::vector<std::string> args;
    // A part of the message, not the whole; some rows ask only that the option be named.
    std::string says;
  };
  // The 4 given to --average is within 1 to 32, so that row is refused for the missing enhanced
  // receiver alone. The -1 after --squelch must be taken as its value, not as another option, to
  // get the range message.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus' (see 'morvane --help')"},
      {{"picture.png"}, "(see 'morvane --help')"},
      {{"--audio-in"}, "--audio-in"},
      {{"--audio-in", ""}, "need a device name"},
      {{"--loopback", "--audio-out", "vsink"}, "--loopback takes no --audio-in or --audio-out"},
      {{"--callsign", ""}, "--callsign needs a call sign"},
      {{"--com1", ""}, "--com1"},
      {{"--receiver", "fancy"}, "--receiver must be exact or enhanced, not 'fancy'"},
      {{"--receiver"}, "--receiver"},
      {{"--average", "4"}, "--average needs --receiver enhanced"},
      {{"--receiver", "enhanced", "--average", "0"}, "--average: 0 is out of range (from 1 to 32)"},
      {{"--receiver", "enhanced", "--average", "33"}, "out of range"},
      {{"--receiver", "enhanced", "--average", "x"}, "'x' is not a whole number"},
      {{"--language", "de"}, "--language must be ru or en, not 'de'"},
      {{"--language", ""}, "--language must be ru or en, not ''"},
      {{"--language"}, "--language"},
      {{"--squelch", "16"}, "--squelch: 16 is out of range (from 0 to 15)"},
      {{"--squelch", "-1"}, "--squelch: -1 is out of range (from 0 to 15)"},
      {{"--squelch", "6.5"}, "--squelch: '6.5' is not a whole number (from 0 to 15)"},
      {{"--squelch"}, "--squelch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Only a UsageError counts as a refusal; another exception leaves the loop and fails the test.
    // ADD_FAILURE does not stop the test, so the remaining rows still run.
    try {
      Parse(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const frontend::UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(ProgramOptions, DisplayFromTheEnvironmentOrThePlatform) {
  // Looks names up as getenv does: null for a missing name, an empty string for one set to
  // nothing, so the two can be told apart.
  auto has = [](const ProgramOptions& o, const Env& env) {
    return HasDisplay(o, [&env](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    });
  };
  ProgramOptions none;
  EXPECT_FALSE(has(none, {}));
  // A DISPLAY that is set but empty names no display.
  EXPECT_FALSE(has(none, {{"DISPLAY", ""}}));
  EXPECT_TRUE(has(none, {{"DISPLAY", ":0"}}));
  EXPECT_TRUE(has(none, {{"WAYLAND_DISPLAY", "wayland-0"}}));
  EXPECT_TRUE(has(none, {{"QT_QPA_PLATFORM", "offscreen"}}));
  // The platform option is enough by itself, with nothing in the environment.
  ProgramOptions offscreen;
  offscreen.platform = "offscreen";
  EXPECT_TRUE(has(offscreen, {}));
}

}  // namespace
}  // namespace morvane
