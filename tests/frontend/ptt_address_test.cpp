// How a port is keyed, as the options and the station settings write it:
// each form read, written back the same, and what is refused says why.
#include <gtest/gtest.h>

#include <string>

#include "frontend/errors.h"
#include "frontend/ptt_port.h"

namespace morvane::frontend {
namespace {

using platform::RigAddress;

TEST(PttAddressTest, EachFormReadsAndWritesBack) {
  struct Case {
    const char* text;
    PttAddress address;
    const char* written;  // what PttAddressText gives back
  };
  const Case cases[] = {
      {"serial:/dev/ttyUSB0", {"/dev/ttyUSB0", {}}, "serial:/dev/ttyUSB0"},
      {"/dev/serial/by-id/usb-FTDI-if00", {"/dev/serial/by-id/usb-FTDI-if00", {}},
       "serial:/dev/serial/by-id/usb-FTDI-if00"},
      {"hamlib:1020:/dev/ttyUSB0:9600", {"", RigAddress{1020, "/dev/ttyUSB0", 9600}},
       "hamlib:1020:/dev/ttyUSB0:9600"},
      {"hamlib:1020:/dev/ttyUSB0", {"", RigAddress{1020, "/dev/ttyUSB0", 0}}, "hamlib:1020:/dev/ttyUSB0"},
      {"hamlib:1", {"", RigAddress{1, "", 0}}, "hamlib:1:"},
      // The last field is the baud rate only when it is a number.
      {"hamlib:4:localhost:12345:0", {"", RigAddress{4, "localhost:12345", 0}},
       "hamlib:4:localhost:12345:0"},
      // A host and a number that cannot be a baud rate: the port.
      {"hamlib:2:127.0.0.1:14532", {"", RigAddress{2, "127.0.0.1:14532", 0}},
       "rigctld:127.0.0.1:14532"},
      {"hamlib:4:shack:4532", {"", RigAddress{4, "shack:4532", 0}}, "hamlib:4:shack:4532:0"},
      {"hamlib:4:[::1]:4532", {"", RigAddress{4, "[::1]:4532", 0}}, "hamlib:4:[::1]:4532:0"},
      {"hamlib:4:[::1]:4532:9600", {"", RigAddress{4, "[::1]:4532", 9600}},
       "hamlib:4:[::1]:4532:9600"},
      {"hamlib:1020:/dev/ttyUSB0:0", {"", RigAddress{1020, "/dev/ttyUSB0", 0}},
       "hamlib:1020:/dev/ttyUSB0"},
      {"hamlib:1020:/dev/serial/by-id/usb-FTDI:if00", {"", RigAddress{1020, "/dev/serial/by-id/usb-FTDI:if00", 0}},
       "hamlib:1020:/dev/serial/by-id/usb-FTDI:if00:0"},
      {"rigctld:192.0.2.7:4533", {"", RigAddress{2, "192.0.2.7:4533", 0}}, "rigctld:192.0.2.7:4533"},
      {"rigctld", {"", RigAddress{2, "127.0.0.1:4532", 0}}, "rigctld:127.0.0.1:4532"},
      {"rigctld:shack", {"", RigAddress{2, "shack:4532", 0}}, "rigctld:shack:4532"},
      {"rigctld:[::1]", {"", RigAddress{2, "[::1]:4532", 0}}, "rigctld:[::1]:4532"},
      {"hamlib:2", {"", RigAddress{2, "127.0.0.1:4532", 0}}, "rigctld:127.0.0.1:4532"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PttAddress address = ParsePttAddress("--ptt1", c.text);
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(PttAddressText(address), c.written);
    EXPECT_EQ(ParsePttAddress("--ptt1", PttAddressText(address)), address);
  }
}

TEST(PttAddressTest, RefusalsNameTheOptionAndWhatIsWrong) {
  struct Case {
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {"", "no device"},
      {"serial:", "no device"},
      {"hamlib:", "the rig model is a number"},
      {"hamlib:ft817:/dev/ttyUSB0", "the rig model is a number"},
      {"hamlib:0", "the rig model is a number"},
      {"hamlib:1020:/dev/ttyUSB0:99999999", "the baud rate is out of range"},
      // A host and a number that can be a port or a baud rate.
      {"hamlib:2:127.0.0.1:9600", "may be a host and port or a device and baud rate: write "
                                  "127.0.0.1:9600:0 for a host and port"},
      {"hamlib:4:ttyUSB0:19200", "may be a host and port"},
      {"hamlib:4:shack:70000", "the port is a number from 1 to 65535"},
      {"rigctld:127.0.0.1:0", "the port is a number from 1 to 65535"},
      {"rigctld:127.0.0.1:65536", "the port is a number from 1 to 65535"},
      {"rigctld:127.0.0.1:port", "the port is a number from 1 to 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParsePttAddress("--ptt2", c.text);
      ADD_FAILURE() << "taken";
    } catch (const UsageError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("--ptt2 '" + std::string(c.text) + "': ", 0), 0u) << message;
      EXPECT_NE(message.find(c.why), std::string::npos) << message;
    }
  }
  EXPECT_THROW(PttPortArgument("--ptt", "close"), UsageError);
  EXPECT_EQ(PttPortArgument("--ptt", "com2"), "COM2:");
  EXPECT_EQ(PttPortArgument("--ptt", "rigctld:h:1"), "rigctld:h:1");
}

}  // namespace
}  // namespace morvane::frontend
