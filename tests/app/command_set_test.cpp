// OnCommand and the main window's steps over stand-in sound, serial, menu
// and window: the flags, check marks, grayed items, messages and the order
// of the PTT calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "app/command_set.h"
#include "app/dialogs.h"
#include "app/main_window_proc.h"
#include "shell_fixture.h"

namespace morvane {
namespace {

using testing::ShellFixture;
using Calls = std::vector<std::string>;

constexpr uint32_t kPorts[] = {ids::kPortCom1, ids::kPortCom2, ids::kPortNone};

class CommandSet : public ::testing::Test, public ShellFixture {
 protected:
  void Command(uintptr_t id) { OnCommand(p(), id, 0); }
  // Keyed, then stopped with the rig refusing the release for `reason`;
  // the shell's log holds only what the stop told.
  void KeyThenRefuseRelease(const std::string& reason) {
    Command(ids::kTransmit);
    ASSERT_TRUE(p().app.transmitting);
    rigs.refuse = reason;
    shell.log.clear();
    Command(ids::kTransmit);
    EXPECT_FALSE(p().app.transmitting);
  }
  bool PortsEnabled() {
    bool all = true, none = true;
    for (uint32_t id : kPorts) (Enabled(id) ? none : all) = false;
    EXPECT_TRUE(all || none) << "the port items gray together";
    return all;
  }
};

// TX on and off again with each port choice: which device is opened, the
// lines raised RTS first and dropped RTS first, the port closed after the
// ring stopped; the port items grayed while it runs.
TEST_F(CommandSet, TransmitterSwitchKeysTheChosenPortInOrder) {
  struct Case {
    uint32_t port_item;
    int32_t ptt_port;
    Calls on, off;
  };
  const Case cases[] = {
      {ids::kPortNone, 0, {}, {}},
      {ids::kPortCom1, 1, {"open /dev/com1", "RTS 0", "DTR 0", "read", "write", "clear", "RTS 0",
                            "DTR 0", "RTS 1", "DTR 1"},
       {"RTS 0", "DTR 0", "close /dev/com1"}},
      {ids::kPortCom2, 2, {"open /dev/com2", "RTS 0", "DTR 0", "read", "write", "clear", "RTS 0",
                            "DTR 0", "RTS 1", "DTR 1"},
       {"RTS 0", "DTR 0", "close /dev/com2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ptt_port);
    Command(c.port_item);
    EXPECT_EQ(p().app.ptt_port, c.ptt_port);
    for (uint32_t id : kPorts) EXPECT_EQ(Checked(id), id == c.port_item) << id;
    serial.Take();

    Command(ids::kTransmit);
    EXPECT_TRUE(p().app.transmitting);
    EXPECT_TRUE(Checked(ids::kTransmit));
    EXPECT_FALSE(PortsEnabled());
    EXPECT_EQ(serial.Take(), c.on);
    EXPECT_TRUE(p().streamer.streaming);

    // A port item cannot be chosen now; the flags stay as they are.
    output.log.Add("-- off");
    Command(ids::kTransmit);
    EXPECT_FALSE(p().app.transmitting);
    EXPECT_FALSE(Checked(ids::kTransmit));
    EXPECT_TRUE(PortsEnabled());
    for (uint32_t id : kPorts) EXPECT_EQ(Checked(id), id == c.port_item) << "the choice stays";
    EXPECT_EQ(serial.Take(), c.off);
    // The ring is stopped (and the writer joined) before the port closes.
    const Calls log = output.log.Calls();
    const auto off = std::find(log.rbegin(), log.rend(), "-- off").base();
    EXPECT_EQ(Calls(off, log.end()), (Calls{"stop", "release buffer", "release device"}));
  }
  EXPECT_EQ(shell.log, Calls{});
}

// "CW ID" on: TX off from the menu keeps the radio keyed while the call
// sign goes out (the lines stay up, "TX" stays checked); "TX" again releases
// at once, and so does the tick once the bound has passed with the output
// not playing on. Off, TX off releases at once as above.
TEST_F(CommandSet, CwIdKeepsTheRadioKeyedUntilTheMorseIsOut) {
  p().station_in_use.cw_id = true;
  p().callsign = "R2ABC";
  Command(ids::kPortCom1);
  for (bool again : {true, false}) {
    SCOPED_TRACE(again ? "TX again" : "the bound");
    Command(ids::kTransmit);
    ASSERT_TRUE(p().app.transmitting);
    serial.Take();
    Command(ids::kTransmit);
    EXPECT_TRUE(p().app.transmitting) << "keyed while the Morse goes out";
    EXPECT_TRUE(Checked(ids::kTransmit));
    EXPECT_TRUE(p().identifying);
    EXPECT_EQ(serial.Take(), Calls{});
    if (again) {
      Command(ids::kTransmit);
    } else {
      // The stand-in ring never plays on: the tick gives up within the bound.
      int ticks = 0;
      while (p().app.transmitting && ticks < 100) OnTimer(p()), ++ticks;
      EXPECT_LE(ticks, (3000 + 3000) / kTickMs + 2);
      EXPECT_GT(ticks, 1) << "not at the first tick";
    }
    EXPECT_FALSE(p().app.transmitting);
    EXPECT_FALSE(p().identifying);
    EXPECT_FALSE(Checked(ids::kTransmit));
    EXPECT_EQ(serial.Take(), (Calls{"RTS 0", "DTR 0", "close /dev/com1"}));
  }
  // No call sign Morse can send: released at once.
  p().callsign = "###";
  Command(ids::kTransmit);
  serial.Take();
  Command(ids::kTransmit);
  EXPECT_FALSE(p().app.transmitting);
  EXPECT_EQ(serial.Take(), (Calls{"RTS 0", "DTR 0", "close /dev/com1"}));
}

// A transmitter that cannot start says "dsinit failed" and keys nothing:
// no port opened, the port items stay choosable, "TX" unchecked. Choosing
// "TX" again tries the whole start again.
TEST_F(CommandSet, FailedTransmitterStartKeysNothingAndRetries) {
  Command(ids::kPortCom1);
  serial.Take();
  for (auto fail : {&testing::StandInState::open_fails, &testing::StandInState::create_fails,
                    &testing::StandInState::start_fails}) {
    output.open_fails = output.create_fails = output.start_fails = false;
    output.*fail = true;
    shell.log.clear();
    Command(ids::kTransmit);
    EXPECT_EQ(shell.log, Calls{"box error: dsinit failed"});
    EXPECT_FALSE(p().app.transmitting);
    EXPECT_FALSE(Checked(ids::kTransmit));
    EXPECT_TRUE(PortsEnabled());
    EXPECT_EQ(serial.Take(), Calls{});
  }
  output.open_fails = output.create_fails = output.start_fails = false;
  shell.log.clear();
  Command(ids::kTransmit);
  EXPECT_TRUE(p().app.transmitting);
  EXPECT_EQ(shell.log, Calls{});
  EXPECT_EQ(serial.Take().back(), "DTR 1");
}

// A port item keyed by CAT: the rig is opened before the sound starts and
// keyed after it, released before the ring stops. One that cannot be
// opened or refuses to key keeps the transmitter off and says why; one that
// cannot be released is noted. Whatever happens the rig is closed.
TEST_F(CommandSet, PortItemKeyedByCatKeepsTheTransmitterOffWhenTheRigFails) {
  p().ptt.port_names.com2_rig = platform::RigAddress{platform::kRigctldModel, "127.0.0.1:4532", 0};
  Command(ids::kPortCom2);
  struct Case {
    const char* what;
    bool open_fails;
    const char* refuse;
    bool transmitting;
    Calls on;
    Calls shell;
  };
  const Case cases[] = {
      {"keyed", false, "", true, {"rig open 2 127.0.0.1:4532", "rig PTT 1"}, {}},
      {"no rigctld", true, "", false, {"rig open 2 127.0.0.1:4532"},
       {"box error: cannot open the PTT rig COM2 (rigctld at 127.0.0.1:4532): IO error (is "
        "rigctld running there?)"}},
      {"refuses", false, "Feature not available", false,
       {"rig open 2 127.0.0.1:4532", "rig PTT 1", "rig PTT 0", "rig close"},
       {"note: the PTT rig COM2 (rigctld at 127.0.0.1:4532) did not release: Feature not available",
        "box error: the PTT rig COM2 (rigctld at 127.0.0.1:4532) refused to key: Feature not "
        "available"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rigs.open_fails.clear();
    if (c.open_fails) rigs.open_fails[platform::kRigctldModel] = "IO error";
    rigs.refuse = c.refuse;
    serial.Take();
    shell.log.clear();
    const size_t sound_calls = output.log.Calls().size();
    Command(ids::kTransmit);
    EXPECT_EQ(p().app.transmitting, c.transmitting);
    EXPECT_EQ(Checked(ids::kTransmit), c.transmitting);
    EXPECT_EQ(PortsEnabled(), !c.transmitting);
    EXPECT_EQ(serial.Take(), c.on);
    EXPECT_EQ(shell.log, c.shell);
    EXPECT_EQ(output.log.Calls().size() == sound_calls, c.open_fails) << "no sound without a rig";
    EXPECT_EQ(rigs.open, c.transmitting);
    if (!c.transmitting) continue;
    Command(ids::kTransmit);
    EXPECT_EQ(serial.Take(), (Calls{"rig PTT 0", "rig close"}));
  }

  // A rig that will not release in time: the transmitter still stops.
  rigs.refuse = "";
  ASSERT_NO_FATAL_FAILURE(KeyThenRefuseRelease("the rig did not answer within 1 s, given up"));
  EXPECT_FALSE(rigs.open);
  EXPECT_EQ(shell.log, Calls{"note: the PTT rig COM2 (rigctld at 127.0.0.1:4532) did not release: "
                             "the rig did not answer within 1 s, given up"});
}

// Keying failures in the window's words where the desktop gives them: the
// box and the station window's status line say them so, standard error
// keeps the English.
TEST_F(CommandSet, KeyingFailuresInTheWindowsWords) {
  struct Station : platform::StationWindow {
    std::string line;
    void ShowStationWindow() override {}
    void Refresh() override {}
    void StatusLine(const std::string& text) override { line = text; }
    void PictureSaved(const std::string&) override {}
    std::string OpenFolder(const std::string&) override { return ""; }
  } station;
  p().station_window = &station;
  p().ptt_words = [](const PttReason& r) { return "words: " + PttReasonText(r); };

  serial.failing["/dev/com1"] = ENOENT;
  Command(ids::kPortCom1);
  Command(ids::kTransmit);
  EXPECT_TRUE(p().app.transmitting);
  const std::string missing = "cannot open the PTT port COM1 (/dev/com1): no such device";
  EXPECT_EQ(shell.log, (Calls{"stderr error: " + missing, "box error: words: " + missing}));
  Command(ids::kTransmit);

  p().ptt.port_names.com2_rig = platform::RigAddress{platform::kRigctldModel, "127.0.0.1:4532", 0};
  Command(ids::kPortCom2);
  ASSERT_NO_FATAL_FAILURE(KeyThenRefuseRelease("Feature not available"));
  const std::string held = "the PTT rig COM2 (rigctld at 127.0.0.1:4532) did not release: Feature not available";
  EXPECT_EQ(shell.log, Calls{"note: " + held});
  EXPECT_EQ(station.line, "words: " + held);
  p().station_window = nullptr;
}

// Opened (and released) off the window's thread, as the desktop does: "TX"
// stays off and the port items gray until the open is done, and the tick
// then goes on with the start. "TX" again meanwhile drops the start and the rig is
// closed unkeyed; a rig that cannot be opened gets its box from the tick.
TEST_F(CommandSet, RigOpenedOffTheWindowsThreadStartsTheTransmitterInTheTick) {
  p().ptt.port_names.com2_rig = platform::RigAddress{platform::kRigctldModel, "127.0.0.1:4532", 0};
  p().open_rigs_off_thread = true;
  Command(ids::kPortCom2);
  serial.Take();
  const auto open_done = [&] {
    ASSERT_NE(p().rig_opening, nullptr);
    p().rig_open_thread.Join();
  };

  Command(ids::kTransmit);
  EXPECT_FALSE(p().app.transmitting);
  EXPECT_FALSE(Checked(ids::kTransmit));
  EXPECT_FALSE(PortsEnabled());
  open_done();
  OnTimer(p());
  EXPECT_TRUE(p().app.transmitting);
  EXPECT_TRUE(Checked(ids::kTransmit));
  EXPECT_FALSE(PortsEnabled());
  EXPECT_EQ(serial.Take(), (Calls{"rig open 2 127.0.0.1:4532", "rig PTT 1"}));
  // Released off the thread too: "TX" off at once, the tick sees it done.
  Command(ids::kTransmit);
  EXPECT_FALSE(Checked(ids::kTransmit));
  ASSERT_NE(p().rig_release, nullptr);
  p().rig_release_thread.Join();
  OnTimer(p());
  EXPECT_EQ(p().rig_release, nullptr);
  EXPECT_EQ(serial.Take(), (Calls{"rig PTT 0", "rig close"}));
  EXPECT_EQ(shell.log, Calls{});

  Command(ids::kTransmit);
  Command(ids::kTransmit);
  open_done();
  OnTimer(p());
  EXPECT_FALSE(p().app.transmitting);
  EXPECT_FALSE(Checked(ids::kTransmit));
  EXPECT_TRUE(PortsEnabled());
  EXPECT_EQ(serial.Take(), (Calls{"rig open 2 127.0.0.1:4532", "rig close"}));
  EXPECT_FALSE(rigs.open);

  rigs.open_fails[platform::kRigctldModel] = "IO error";
  Command(ids::kTransmit);
  open_done();
  EXPECT_EQ(shell.log, Calls{});
  OnTimer(p());
  EXPECT_FALSE(p().app.transmitting);
  EXPECT_TRUE(PortsEnabled());
  EXPECT_EQ(shell.log, Calls{"box error: cannot open the PTT rig COM2 (rigctld at 127.0.0.1:4532): IO "
                             "error (is rigctld running there?)"});

  // The end of the run while a rig opens: given up, closed unkeyed.
  rigs.open_fails.clear();
  Command(ids::kTransmit);
  OnProcessEnd(p());
  EXPECT_EQ(p().rig_opening, nullptr);
  EXPECT_FALSE(p().app.transmitting);
  EXPECT_FALSE(rigs.open);
}

// A serial port that cannot be opened is named with the reason; the
// transmitter runs unkeyed, as it always did.
TEST_F(CommandSet, SerialPortThatCannotBeOpenedIsNamedAndTheTransmitterRuns) {
  serial.failing["/dev/com1"] = EACCES;
  Command(ids::kPortCom1);
  Command(ids::kTransmit);
  EXPECT_TRUE(p().app.transmitting);
  EXPECT_TRUE(Checked(ids::kTransmit));
  EXPECT_FALSE(PortsEnabled());
  ASSERT_EQ(shell.log.size(), 1u);
  EXPECT_EQ(shell.log[0],
            "box error: cannot open the PTT port COM1 (/dev/com1): permission denied; serial ports "
            "belong to the 'dialout' group: add your user to it (sudo usermod -aG dialout $USER) "
            "and log in again");
  Command(ids::kTransmit);
  EXPECT_FALSE(p().app.transmitting);
}

// The receiver switch: off stops a running capture, on starts it again;
// a failed start leaves "RX" checked with nothing running, and the next
// "RX" switches it off without a stop.
TEST_F(CommandSet, ReceiverSwitchAndItsFailedStart) {
  p().app.receiver_running = StartReceiver(p().reader, p().open_input) == 0;
  ASSERT_TRUE(p().app.receiver_running);

  Command(ids::kReceive);
  EXPECT_FALSE(p().app.receive_on);
  EXPECT_FALSE(p().app.receiver_running);
  EXPECT_FALSE(Checked(ids::kReceive));
  EXPECT_EQ(input.log.Calls().back(), "release device");

  input.start_fails = true;
  Command(ids::kReceive);
  EXPECT_TRUE(p().app.receive_on);
  EXPECT_FALSE(p().app.receiver_running);
  EXPECT_TRUE(Checked(ids::kReceive));
  EXPECT_EQ(shell.log, Calls{"box error: could not start recording"});

  const size_t calls = input.log.Calls().size();
  Command(ids::kReceive);  // off again: nothing to stop
  EXPECT_FALSE(p().app.receive_on);
  EXPECT_EQ(input.log.Calls().size(), calls);

  input.start_fails = false;
  Command(ids::kReceive);
  EXPECT_TRUE(p().app.receiver_running);
  EXPECT_EQ(shell.log.size(), 1u);
  StopReceiver(p().reader);
}

TEST_F(CommandSet, TestPatternFlipsAtAnyTimeAlsoWhileTransmitting) {
  Command(ids::kTestPattern);
  EXPECT_TRUE(p().app.test_pattern);
  EXPECT_TRUE(Checked(ids::kTestPattern));
  Command(ids::kTransmit);
  Command(ids::kTestPattern);
  EXPECT_FALSE(p().app.test_pattern);
  EXPECT_FALSE(Checked(ids::kTestPattern));
  EXPECT_TRUE(p().app.transmitting);
}

// The dialogs, "Выход", and values that carry a notification code in
// their high word or name nothing.
TEST_F(CommandSet, WholeValueIsCompared) {
  struct Case {
    uintptr_t wparam;
    Calls window;
  };
  const Case cases[] = {
      {ids::kTuning, {"dialog 101"}},
      {ids::kPanel, {"dialog 102"}},
      {ids::kAbout, {"dialog 300"}},
      {ids::kExit, {"destroy"}},
      {(1u << 16) | ids::kExit, {}},
      {(1u << 16) | ids::kTransmit, {}},
      {(0x8000u << 16) | ids::kReceive, {}},
      {(1u << 16) | ids::kTestPattern, {}},
      {0, {}},
      {105, {}},
      {154, {}},
      {40012, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wparam);
    shell.log.clear();
    const auto before = menu.items;
    EXPECT_EQ(OnCommand(p(), c.wparam, 0), 0);
    EXPECT_EQ(shell.log, c.window);
    EXPECT_FALSE(p().app.transmitting);
    EXPECT_TRUE(p().app.receive_on);
    EXPECT_FALSE(p().app.test_pattern);
    EXPECT_EQ(p().app.ptt_port, 0);
    EXPECT_EQ(menu.items.size(), before.size());
  }
  EXPECT_EQ(serial.Take(), Calls{});
}

// Creation: capture, the timer, the receiver and its failure box, then the
// settings file; main_window is still null throughout, and a tick inside
// the box reaches no meter and changes nothing but redraw_due.
TEST_F(CommandSet, CreationOrderAndAFailedReceiverStart) {
  {
    std::ofstream settings(p().settings_path);
    settings << "400\n140\n4.5";
  }
  input.open_fails = true;
  bool ticked_inside_box = false;
  shell.during_box = [&] {
    EXPECT_EQ(p().app.main_window, nullptr);
    EXPECT_EQ(p().rx.settings().contrast, 350) << "the settings load after the box";
    OnTimer(p());
    ticked_inside_box = true;
  };
  OnCreate(p(), this);
  EXPECT_EQ(shell.log, (Calls{"timer 500", "box error: could not start recording"}));
  EXPECT_TRUE(ticked_inside_box);
  EXPECT_TRUE(p().app.redraw_due);
  EXPECT_FALSE(p().app.receiver_running);
  EXPECT_TRUE(p().app.receive_on);
  EXPECT_EQ(p().rx.settings(), (ReceiverSettings{400, 140, 4.5f}));
  // No capture layer: no driver items, the video items grayed.
  for (uint32_t id : {ids::kOverlay, ids::kVideoFormat, ids::kVideoSource, ids::kVideoDisplay})
    EXPECT_FALSE(Enabled(id)) << id;
  for (uint32_t id = ids::kFirstDriver + 1; id <= ids::kLastDriver; ++id)
    EXPECT_EQ(menu.items.count(id), 0u) << id;

  // Closing after the failed start: no stop, the timer, the window.
  shell.log.clear();
  const size_t input_calls = input.log.Calls().size();
  OnClose(p());
  EXPECT_EQ(shell.log, (Calls{"kill timer", "destroy"}));
  EXPECT_EQ(input.log.Calls().size(), input_calls);
}

TEST_F(CommandSet, CloseStopsTheRunningReceiverBeforeTheTimerAndLeavesTheTransmitter) {
  OnCreate(p(), this);
  ASSERT_TRUE(p().app.receiver_running);
  Command(ids::kPortCom2);
  Command(ids::kTransmit);
  serial.Take();
  shell.log.clear();
  shell.log.push_back("--");
  input.on_release = [&] { shell.log.push_back("receiver stopped"); };
  OnClose(p());
  EXPECT_EQ(shell.log, (Calls{"--", "receiver stopped", "kill timer", "destroy"}));
  EXPECT_TRUE(p().app.receiver_running) << "the flag is left as it was";
  EXPECT_TRUE(p().app.transmitting);
  EXPECT_EQ(serial.Take(), Calls{}) << "the close leaves the radio keyed";
  // Process end releases it: RTS, then DTR, then the port.
  OnProcessEnd(p());
  EXPECT_FALSE(p().app.transmitting);
  EXPECT_EQ(serial.Take(), (Calls{"RTS 0", "DTR 0", "close /dev/com2"}));
}

// A tick polls only a running receiver, then allows the repaint, then sets
// the meter; a sound output that stopped switches the transmitter off as
// "TX" does and says so; a capture that stopped stops the receiver. Both
// are told in notices that wait for nobody, the output's closed once the
// transmitter runs again.
TEST_F(CommandSet, TickWatchesTheStreams) {
  OnCreate(p(), this);
  Command(ids::kPortCom1);
  Command(ids::kTransmit);
  serial.Take();
  shell.log.clear();

  OnTimer(p());
  EXPECT_TRUE(p().app.redraw_due);
  EXPECT_EQ(shell.log, Calls{});

  // The sound server gone: the play position can no longer be read.
  output.position_fails = true;
  ASSERT_TRUE([&] {
    for (int i = 0; i < 2000 && !p().streamer.output_stopped; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return p().streamer.output_stopped.load();
  }());
  OnTimer(p());
  EXPECT_FALSE(p().app.transmitting);
  EXPECT_FALSE(Checked(ids::kTransmit));
  EXPECT_TRUE(PortsEnabled());
  EXPECT_EQ(serial.Take(), (Calls{"RTS 0", "DTR 0", "close /dev/com1"}));
  EXPECT_EQ(shell.log, Calls{"notice error: the sound output stopped: stand-in output"});

  input.position_fails = true;
  shell.log.clear();
  OnTimer(p());
  EXPECT_TRUE(p().app.receiver_running) << "one failed poll is not yet a stop";
  OnTimer(p());
  EXPECT_FALSE(p().app.receiver_running);
  EXPECT_TRUE(p().app.receive_on);
  EXPECT_EQ(shell.log, Calls{"notice error: the sound input stopped: stand-in input"});
  OnTimer(p());
  EXPECT_EQ(shell.log.size(), 1u) << "said once";

  output.position_fails = false;
  Command(ids::kTransmit);
  ASSERT_TRUE(p().app.transmitting);
  shell.log.clear();
  OnTimer(p());
  EXPECT_EQ(shell.log, Calls{"end notice: the sound output stopped: stand-in output"});
}

// A capture that stopped on its own is tried again every fourth tick (2 s)
// while "RX" stays on, with no box for the tries that fail; once the device
// opens again the same receiver goes on, its settings and picture kept.
// "RX" switched off ends the waiting.
TEST_F(CommandSet, AStoppedCaptureIsTriedAgainEveryTwoSeconds) {
  OnCreate(p(), this);
  ASSERT_TRUE(p().app.receiver_running);
  p().rx.settings().contrast = 7;
  p().rx.exact()->rx_image.bytes[0] = 99;
  input.position_fails = true;
  OnTimer(p());
  OnTimer(p());
  ASSERT_FALSE(p().app.receiver_running);
  EXPECT_EQ(SoundStatus(p()), "waiting for stand-in input");
  shell.log.clear();

  const auto opens = [&] {
    const Calls calls = input.log.Calls();
    return std::count(calls.begin(), calls.end(), "open");
  };
  input.open_fails = true;  // the server still gone
  const auto opens_before = opens();
  for (int tick = 0; tick < 2 * kInputRetryTicks; ++tick) OnTimer(p());
  EXPECT_EQ(opens() - opens_before, 2) << "a try every 2 s";
  EXPECT_FALSE(p().app.receiver_running);
  EXPECT_EQ(shell.log, Calls{}) << "a failed try says nothing";

  input.open_fails = false;
  input.position_fails = false;
  for (int tick = 1; tick <= kInputRetryTicks && !p().app.receiver_running; ++tick) {
    OnTimer(p());
    EXPECT_EQ(p().app.receiver_running, tick == kInputRetryTicks) << tick;
  }
  EXPECT_EQ(shell.log, (Calls{"end notice: the sound input stopped: stand-in input",
                              "note: the sound input is back: stand-in input"}));
  EXPECT_EQ(SoundStatus(p()), "");
  EXPECT_EQ(p().rx.settings().contrast, 7);
  EXPECT_EQ(p().rx.exact()->rx_image.bytes[0], 99);

  // Stopped again, then "RX" off: no more tries.
  input.position_fails = true;
  OnTimer(p());
  OnTimer(p());
  ASSERT_FALSE(p().app.receiver_running);
  Command(ids::kReceive);
  ASSERT_FALSE(p().app.receive_on);
  input.position_fails = false;
  shell.log.clear();
  for (int tick = 0; tick < 2 * kInputRetryTicks; ++tick) OnTimer(p());
  EXPECT_FALSE(p().app.receiver_running);
  EXPECT_EQ(SoundStatus(p()), "");
  EXPECT_EQ(shell.log, Calls{"end notice: the sound input stopped: stand-in input"});
}

// A tick so late that the capture buffer went round unread says so in a
// line, no box, once per loss; the count runs on over a restart of "RX".
TEST_F(CommandSet, ALateTickThatLostAudioSaysSoOnce) {
  OnCreate(p(), this);
  shell.log.clear();
  const std::string line = "note: the receiver fell behind and lost audio from stand-in input (";

  input.position = 100;
  input.captured = 100 + CAPTURE_BUFFER_BYTES;  // a whole lap more than the position shows
  OnTimer(p());
  EXPECT_EQ(shell.log, Calls{line + "1 time so far)"});
  input.position = 200;
  input.captured = 200 + CAPTURE_BUFFER_BYTES;  // caught up: no loss
  OnTimer(p());
  EXPECT_EQ(shell.log.size(), 1u);

  Command(ids::kReceive);
  Command(ids::kReceive);  // a new run: the reader counts from 0 again
  ASSERT_TRUE(p().app.receiver_running);
  input.position = 300;
  input.captured = 300 + CAPTURE_BUFFER_BYTES;
  OnTimer(p());
  EXPECT_EQ(shell.log, (Calls{line + "1 time so far)", line + "2 times so far)"}));
  EXPECT_EQ(p().overruns, 2u);
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// A capture layer with one driver, enough to see the frame callback and
// the capture status reach the program.
struct FakeCaptureWindow : platform::CaptureWindow {
  platform::FrameCallback* callback;
  platform::CaptureStatus* status;
  FakeCaptureWindow(platform::FrameCallback* c, platform::CaptureStatus* s)
      : callback(c), status(s) {}
  void SetFrameCallback(platform::FrameCallback c) override { *callback = std::move(c); }
  void ClearVideoStreamCallback() override {}
  bool DriverConnect(int) override { return true; }
  platform::CaptureDriverCaps DriverGetCaps() override { return {true, true, false, false}; }
  platform::CaptureStatus GetStatus() override { return *status; }
  bool DlgVideoFormat() override { return false; }
  void DlgVideoSource() override {}
  void DlgVideoDisplay() override {}
  void SetPreview(bool) override {}
  void SetOverlay(bool) override {}
  void SetPreviewRate(int) override {}
  void Move(int, int, int, int) override {}
  void Resize(int, int) override {}
};

struct FakeCaptureSystem : platform::CaptureSystem {
  platform::FrameCallback callback;
  platform::CaptureStatus status{160, 120, true, false};
  std::optional<std::string> DriverDescription(int index) override {
    if (index == 0) return "stand-in camera";
    return std::nullopt;
  }
  std::unique_ptr<platform::CaptureWindow> CreateCaptureWindow(WindowHandle) override {
    return std::make_unique<FakeCaptureWindow>(&callback, &status);
  }
};

// Frames that come while the window is still being made (inside the
// receiver's failure box) do nothing; once main_window is set they reach
// the grabber. Opening "Установки" reads 131 and 132 from the status.
TEST_F(CommandSet, FramesBeforeTheMainWindowDoNothing) {
  FakeCaptureSystem camera;
  p().capture.system = &camera;
  std::vector<std::string> captions;
  p().grabber.set_caption = [&](WindowHandle, const char* text) { captions.push_back(text); };
  std::vector<uint8_t> wrong_size(1000, 200);
  input.open_fails = true;
  shell.during_box = [&] {
    ASSERT_TRUE(camera.callback);
    camera.callback(wrong_size.data(), static_cast<uint32_t>(wrong_size.size()));
  };
  OnCreate(p(), this);
  EXPECT_TRUE(captions.empty()) << "main_window is still null";
  EXPECT_TRUE(Checked(ids::kFirstDriver));
  EXPECT_TRUE(Enabled(ids::kOverlay));
  EXPECT_FALSE(Enabled(ids::kVideoSource));

  p().app.main_window = this;
  camera.callback(wrong_size.data(), static_cast<uint32_t>(wrong_size.size()));
  EXPECT_EQ(captions, std::vector<std::string>{"Set Capture to 160 * 120, 24bit color"});

  camera.status.fLiveWindow = false;
  camera.status.fOverlayWindow = true;
  OnSettingsMenuShown(p());
  EXPECT_FALSE(Checked(ids::kPreview));
  EXPECT_TRUE(Checked(ids::kOverlay));
  OnClose(p());
  EXPECT_FALSE(camera.callback) << "the close detaches the frame callback";
}

}  // namespace
}  // namespace morvane
