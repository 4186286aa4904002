/*
 * Runs the PTT keying functions against a fake serial layer that logs each call as text, so tests
 * can check both the order of the calls and the line levels they leave behind. The usual path is
 * OpenPttPort with a port name, SetPtt to change the lines, then serial.Take() to compare the log.
 * Take also empties the log, so a test calls it after the open when only later calls matter.
 * Failures are set up in advance through maps and flags on the fakes, which stay in force until
 * the test resets them.
 */
#include "tx/ptt_keying.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "recording_serial.h"
#include "stand_in_rigs.h"

namespace morvane {
namespace {

using Calls = std::vector<std::string>;
using platform::LineSettings;

class PttKeyingTest : public ::testing::Test {
 protected:
  PttKeyingTest() { ptt.ports = &serial; }

  // One high line is enough to count as keyed, so a false result means both are low. A device that
  // was never opened gets a new entry here and reads as not keyed.
  bool Keyed(const std::string& device) {
    const auto& port = serial.ports[device];
    return port.rts || port.dtr;
  }

  // Declared before ptt so that it is destroyed after it: a line still held by ptt would log its
  // close into this object.
  testing::RecordingSerialPorts serial;
  PttKeying ptt;
};

TEST_F(PttKeyingTest, CloseWithNothingOpenReturnsOneAndTouchesNothing) {
  // The word "close" is a command to OpenPttPort, not a device name, and it returns 1 even when
  // there is nothing to close.
  EXPECT_EQ(OpenPttPort(ptt, "close"), 1);
  EXPECT_EQ(ptt.ptt_handle, nullptr);
  EXPECT_EQ(serial.Take(), Calls{});
}

TEST_F(PttKeyingTest, SetPttWithoutPortDoesNothing) {
  SetPtt(ptt, 1);
  SetPtt(ptt, 0);
  EXPECT_EQ(serial.Take(), Calls{});

  serial.failing["/dev/ttyS0"] = ENOENT;
  EXPECT_EQ(OpenPttPort(ptt, "COM1:"), 0);
  // The failed open is itself logged as "open /dev/ttyS0"; dropping it leaves only what SetPtt
  // does.
  serial.Take();
  SetPtt(ptt, 1);
  EXPECT_EQ(serial.Take(), Calls{});
  EXPECT_FALSE(Keyed("/dev/ttyS0"));
}

// The lines go low before the settings are even read (the kernel raised
// them on open), and again at the end; nothing is keyed until SetPtt on.
TEST_F(PttKeyingTest, OpenDropsBothLinesFirstAndLeavesThemLow) {
  EXPECT_EQ(OpenPttPort(ptt, "COM1:"), 1);
  EXPECT_NE(ptt.ptt_handle, nullptr);
  EXPECT_EQ(serial.Take(), (Calls{"open /dev/ttyS0", "RTS 0", "DTR 0", "read", "write", "clear",
                                  "RTS 0", "DTR 0"}));
  // The fake raises both lines on open, so low levels here show that the drops reached the port.
  EXPECT_FALSE(Keyed("/dev/ttyS0"));
  EXPECT_EQ(ptt.open_error, 0);
  EXPECT_EQ(ptt.last_device, "/dev/ttyS0");
}

TEST_F(PttKeyingTest, RtsChangesBeforeDtrBothWays) {
  ASSERT_EQ(OpenPttPort(ptt, "COM1:"), 1);
  serial.Take();
  SetPtt(ptt, 1);
  EXPECT_EQ(serial.Take(), (Calls{"RTS 1", "DTR 1"}));
  EXPECT_TRUE(serial.ports["/dev/ttyS0"].rts && serial.ports["/dev/ttyS0"].dtr);
  SetPtt(ptt, 0);
  EXPECT_EQ(serial.Take(), (Calls{"RTS 0", "DTR 0"}));
  EXPECT_FALSE(Keyed("/dev/ttyS0"));
  SetPtt(ptt, -7);  // any nonzero flag is on
  EXPECT_EQ(serial.Take(), (Calls{"RTS 1", "DTR 1"}));
}

// A device without modem lines: both changes are still tried, in order,
// and the failure is there for a tool to see.
TEST_F(PttKeyingTest, FailedLineChangesAreTriedAndNoted) {
  ASSERT_EQ(OpenPttPort(ptt, "COM1:"), 1);
  SetPtt(ptt, 1);
  EXPECT_FALSE(ptt.line_change_failed);
  // The fake still logs the attempts but leaves the levels as they were, so the log is the proof
  // that a failed RTS change does not skip DTR.
  serial.fail_lines = true;
  serial.Take();
  SetPtt(ptt, 0);
  EXPECT_EQ(serial.Take(), (Calls{"RTS 0", "DTR 0"}));
  EXPECT_TRUE(ptt.line_change_failed);
  serial.fail_lines = false;
  // The flag tells about the latest SetPtt only: a change that works clears an earlier failure.
  SetPtt(ptt, 0);
  EXPECT_FALSE(ptt.line_change_failed);
  OpenPttPort(ptt, "close");
  SetPtt(ptt, 1);  // no port: nothing to fail
  EXPECT_FALSE(ptt.line_change_failed);
}

TEST_F(PttKeyingTest, SettingsLoseHandshakesAndKeepSpeedAndFraming) {
  struct Case {
    const char* what;
    LineSettings before;
  };
  // Builds each case from one base (speed 300, 7 bits, even parity, 2 stop bits), so a write that
  // replaced the speed or framing would show. The change runs last and may override the base, as
  // the final case does.
  auto with = [](auto change) {
    LineSettings s;
    s.speed = 300;
    s.byte_size = 7;
    s.parity = LineSettings::Parity::even;
    s.stop_bits = 2;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"CTS output flow", with([](LineSettings& s) { s.out_cts_flow = true; })},
      {"DSR output flow", with([](LineSettings& s) { s.out_dsr_flow = true; })},
      {"RTS handshake", with([](LineSettings& s) { s.rts_handshake = true; })},
      {"DTR handshake", with([](LineSettings& s) { s.dtr_handshake = true; })},
      {"all four, 5 bits mark parity",
       with([](LineSettings& s) {
         s.out_cts_flow = s.out_dsr_flow = s.rts_handshake = s.dtr_handshake = true;
         // Zero has to come back as zero, not be replaced by some usable speed.
         s.speed = 0;
         s.byte_size = 5;
         s.parity = LineSettings::Parity::mark;
         s.stop_bits = 1;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the open, because OpenPttPort reads, changes and writes back the settings while
    // opening.
    serial.ports["/dev/ttyS1"].settings = c.before;
    ASSERT_EQ(OpenPttPort(ptt, "COM2:"), 1);
    const LineSettings& after = serial.ports["/dev/ttyS1"].settings;
    EXPECT_FALSE(after.out_cts_flow);
    EXPECT_FALSE(after.out_dsr_flow);
    EXPECT_FALSE(after.rts_handshake);
    EXPECT_FALSE(after.dtr_handshake);
    // With this set, closing the port also drops RTS and DTR, so a port closed while keyed does
    // not stay keyed.
    EXPECT_TRUE(after.hang_up_on_close);
    EXPECT_EQ(after.speed, c.before.speed);
    EXPECT_EQ(after.byte_size, c.before.byte_size);
    EXPECT_EQ(after.parity, c.before.parity);
    EXPECT_EQ(after.stop_bits, c.before.stop_bits);
  }
}

// Settings that cannot be read are not overwritten with made-up ones.
TEST_F(PttKeyingTest, UnreadableSettingsAreLeftAloneAndTheLinesStillDrop) {
  serial.fail_settings = true;
  EXPECT_EQ(OpenPttPort(ptt, "COM1:"), 1);
  // "read" is followed straight by "clear" with no "write" between them; the failed read does not
  // end the open, which still returns 1.
  EXPECT_EQ(serial.Take(),
            (Calls{"open /dev/ttyS0", "RTS 0", "DTR 0", "read", "clear", "RTS 0", "DTR 0"}));
  EXPECT_FALSE(Keyed("/dev/ttyS0"));
}

TEST_F(PttKeyingTest, OpeningAnotherPortClosesTheFirstWhateverComesNext) {
  for (bool second_fails : {false, true}) {
    SCOPED_TRACE(second_fails ? "COM2 fails" : "COM2 opens");
    // Both passes share one fixture, so an error left from one pass must not reach the next.
    serial.failing.clear();
    if (second_fails) serial.failing["/dev/ttyS1"] = EACCES;
    ASSERT_EQ(OpenPttPort(ptt, "COM1:"), 1);
    SetPtt(ptt, 1);
    serial.Take();

    EXPECT_EQ(OpenPttPort(ptt, "COM2:"), second_fails ? 0 : 1);
    Calls calls = serial.Take();
    // Stops the test here if the log is too short for the indexing below.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "close /dev/ttyS0");
    EXPECT_EQ(calls[1], "open /dev/ttyS1");
    EXPECT_FALSE(serial.ports["/dev/ttyS0"].open);
    EXPECT_FALSE(Keyed("/dev/ttyS0"));  // the first port set hang-up on close
    // Checks both passes at once: the handle is null exactly when the second open failed, so the
    // old port is never kept as a fallback.
    EXPECT_EQ(ptt.ptt_handle == nullptr, second_fails);
    EXPECT_EQ(ptt.open_error, second_fails ? EACCES : 0);

    SetPtt(ptt, 1);
    EXPECT_EQ(serial.Take(), second_fails ? Calls{} : (Calls{"RTS 1", "DTR 1"}));
    OpenPttPort(ptt, "close");
    serial.Take();
  }
}

TEST_F(PttKeyingTest, CloseClosesTheOpenPort) {
  ASSERT_EQ(OpenPttPort(ptt, "COM1:"), 1);
  serial.Take();
  EXPECT_EQ(OpenPttPort(ptt, "close"), 1);
  EXPECT_EQ(serial.Take(), Calls{"close /dev/ttyS0"});
  EXPECT_EQ(ptt.ptt_handle, nullptr);
  ClosePttPort(ptt);  // twice is harmless
  EXPECT_EQ(serial.Take(), Calls{});
}

TEST_F(PttKeyingTest, FailedOpenTellsWhichDeviceAndWhy) {
  serial.failing["/dev/ttyUSB7"] = ENOENT;
  EXPECT_EQ(OpenPttPort(ptt, "/dev/ttyUSB7"), 0);
  EXPECT_EQ(ptt.ptt_handle, nullptr);
  EXPECT_EQ(ptt.last_device, "/dev/ttyUSB7");
  EXPECT_EQ(ptt.open_error, ENOENT);

  // This state has no serial layer at all. The open must fail with some nonzero error, and SetPtt
  // must then cope with having no port.
  PttKeying no_layer;
  EXPECT_EQ(OpenPttPort(no_layer, "COM1:"), 0);
  EXPECT_NE(no_layer.open_error, 0);
  SetPtt(no_layer, 1);
}

// The match is exact: case and the final colon both count, so "com1:" and "COM1" pass through
// unchanged, as does "COM3:". COM1: keeps its default /dev/ttyS0 because only com2 is set.
TEST(PttDeviceTest, PortNamesMapAndPathsStandAsTheyAre) {
  PttPortNames names;
  names.com2 = "/dev/ttyUSB0";
  struct Case {
    const char* name;
    const char* device;
  } cases[] = {
      {"COM1:", "/dev/ttyS0"},     {"COM2:", "/dev/ttyUSB0"}, {"/dev/ttyACM3", "/dev/ttyACM3"},
      {"COM3:", "COM3:"},          {"com1:", "com1:"},        {"COM1", "COM1"},
  };
  for (const Case& c : cases) EXPECT_EQ(PttDevice(names, c.name), c.device) << c.name;

  testing::RecordingSerialPorts serial;
  PttKeying ptt;
  ptt.ports = &serial;
  ptt.port_names = names;
  ASSERT_EQ(OpenPttPort(ptt, "COM2:"), 1);
  EXPECT_EQ(serial.calls.front(), "open /dev/ttyUSB0");
}

// A port item with a rig is keyed by CAT: no serial port is touched, the
// rig is told to key and release, closed with the port, and what it
// refused is there for the caller; the other item stays serial.
TEST(PttRigTest, PortItemWithARigKeysItByCat) {
  testing::RecordingSerialPorts serial;
  // Sharing the serial log puts rig and port calls in one sequence, so their relative order can be
  // checked.
  testing::StandInRigs rigs(&serial.calls);
  PttKeying ptt;
  ptt.ports = &serial;
  ptt.rigs = &rigs;
  ptt.port_names.com1_rig = platform::RigAddress{platform::kRigctldModel, "127.0.0.1:4532", 0};
  EXPECT_TRUE(PttNameIsRig(ptt.port_names, "COM1:"));
  EXPECT_FALSE(PttNameIsRig(ptt.port_names, "COM2:"));

  ASSERT_EQ(OpenPttPort(ptt, "COM1:"), 1);
  SetPtt(ptt, 1);
  EXPECT_FALSE(ptt.line_change_failed);
  SetPtt(ptt, 0);
  OpenPttPort(ptt, "close");
  EXPECT_EQ(serial.Take(), (Calls{"rig open 2 127.0.0.1:4532", "rig PTT 1", "rig PTT 0", "rig close"}));

  ASSERT_EQ(OpenPttPort(ptt, "COM1:"), 1);
  rigs.refuse = "Feature not available";
  SetPtt(ptt, 1);
  EXPECT_TRUE(ptt.line_change_failed);
  EXPECT_EQ(ptt.rig_error, "Feature not available");
  // Another port closes the rig first, as it would a port.
  ASSERT_EQ(OpenPttPort(ptt, "COM2:"), 1);
  EXPECT_FALSE(rigs.open);
  // Nothing has taken the log since COM1: was reopened: entry 0 is the rig open, 1 the refused
  // PTT, 2 this close and 3 the serial open.
  EXPECT_EQ(serial.calls[2], "rig close");
  EXPECT_EQ(serial.calls[3], "open /dev/ttyS1");

  // The key is the rig's model number, 2 for the rigctld address above, as the logged "rig open 2"
  // shows.
  rigs.open_fails[2] = "IO error";
  EXPECT_EQ(OpenPttPort(ptt, "COM1:"), 0);
  EXPECT_EQ(ptt.rig, nullptr);
  // A rig that fails to open does not fall back to COM1's serial device, and the COM2 port opened
  // before is gone too.
  EXPECT_EQ(ptt.ptt_handle, nullptr);
  SetPtt(ptt, 1);
  EXPECT_FALSE(ptt.line_change_failed) << "nothing open, nothing to fail";

  // The port has a rig address but there is no rig layer to open it with, which counts as a failed
  // open.
  PttKeying no_rigs;
  no_rigs.port_names = ptt.port_names;
  EXPECT_EQ(OpenPttPort(no_rigs, "COM1:"), 0);
}

TEST(PttRigTest, AddressOfEachPortItem) {
  PttPortNames names;
  const PttAddress rig{"", platform::RigAddress{1020, "/dev/ttyUSB0", 9600}};
  SetPortAddress(names, 2, rig);
  EXPECT_EQ(PortAddress(names, 2), rig);
  EXPECT_EQ(PortAddress(names, 1), (PttAddress{"/dev/ttyS0", std::nullopt}));
  // Setting a serial device must also clear the rig stored before, or the port would still be
  // keyed by CAT.
  SetPortAddress(names, 2, PttAddress{"/dev/ttyACM0", std::nullopt});
  EXPECT_EQ(PortAddress(names, 2), (PttAddress{"/dev/ttyACM0", std::nullopt}));
}

// What the user is told: the port or rig, where it is, and why.
TEST(PttMessageTest, FailuresNameThePortOrRigAndTheReason) {
  testing::RecordingSerialPorts serial;
  testing::StandInRigs rigs;
  // A case fails either through open_errno or, when rig is set, through rig_reason; the other one
  // plays no part.
  struct Case {
    const char* name;
    int open_errno;              // for the serial device
    std::optional<platform::RigAddress> rig;  // COM1's rig
    const char* rig_reason;      // its open failure
    const char* open_failure;
  };
  const Case cases[] = {
      {"COM1:", ENOENT, {}, "", "cannot open the PTT port COM1 (/dev/ttyS0): no such device"},
      {"COM1:", EACCES, {}, "",
       "cannot open the PTT port COM1 (/dev/ttyS0): permission denied; serial ports belong to the "
       "'dialout' group: add your user to it (sudo usermod -aG dialout $USER) and log in again"},
      {"/dev/ttyUSB0", ENOTTY, {}, "", "cannot open the PTT port /dev/ttyUSB0: not a serial port"},
      {"COM1:", 0, platform::RigAddress{platform::kRigctldModel, "127.0.0.1:4532", 0}, "IO error",
       "cannot open the PTT rig COM1 (rigctld at 127.0.0.1:4532): IO error (is rigctld running "
       "there?)"},
      {"COM1:", 0, platform::RigAddress{1020, "/dev/ttyUSB1", 38400}, "Protocol error",
       "cannot open the PTT rig COM1 (Rig 1020 (Hamlib model 1020) on /dev/ttyUSB1 at 38400 baud): "
       "Protocol error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open_failure);
    PttKeying ptt;
    ptt.ports = &serial;
    ptt.rigs = &rigs;
    ptt.port_names.com1_rig = c.rig;
    serial.failing.clear();
    // The fake refuses a device for having an entry, even one of 0. That does not matter in the
    // rig cases, since a port with a rig opens no serial device.
    serial.failing["/dev/ttyS0"] = serial.failing["/dev/ttyUSB0"] = c.open_errno;
    rigs.open_fails.clear();
    if (c.rig) rigs.open_fails[c.rig->model] = c.rig_reason;
    ASSERT_EQ(OpenPttPort(ptt, c.name), 0);
    EXPECT_EQ(PttOpenFailure(ptt, c.name), c.open_failure);
  }

  // No serial layer is set, as an address that holds a rig needs none.
  PttKeying ptt;
  ptt.rigs = &rigs;
  rigs.open_fails.clear();
  rigs.refuse = "Feature not available";
  ASSERT_EQ(OpenPttAddress(ptt, PttAddress{"", platform::RigAddress{1, "", 0}}), 1);
  SetPtt(ptt, 1);
  // The message uses the name the rig layer gave at open, not the "hamlib:1" passed in.
  EXPECT_EQ(PttLineFailure(ptt, "hamlib:1", true),
            "the PTT rig Hamlib Dummy (Hamlib model 1) refused to key: Feature not available");
}

}  // namespace
}  // namespace morvane
