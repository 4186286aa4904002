#include "platform/serial/posix_serial_ports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "tx/ptt_keying.h"

namespace morvane {
namespace {

// A pseudo-terminal stands in for the serial port: it keeps termios settings
// like a real one (it has no modem lines, which this test does not need).
class PtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0) << std::strerror(errno);
    device_ = name;
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the descriptors may still be -1.
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  // Uses EXPECT because ASSERT cannot return from a function with a value; on failure the caller
  // gets all zeros.
  termios Settings() {
    termios t{};
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return t;
  }

  // The master is the far end of the cable: what is written there arrives as input on the slave.
  int master_ = -1, slave_ = -1;
  std::string device_;
};

// A pseudo-terminal forces 8 bits without parity, so the framing here is
// two stop bits and the odd-parity flag, which it does keep.
TEST_F(PtyPort, OpeningForPttKeepsSpeedAndFramingAndClearsHardwareFlow) {
  termios t = Settings();
  cfsetospeed(&t, B1800);
  cfsetispeed(&t, B1800);
  // HUPCL starts clear and CRTSCTS set, the opposite of what is expected afterwards, so both
  // changes must come from the open.
  t.c_cflag = (t.c_cflag & ~HUPCL) | PARODD | CSTOPB | CRTSCTS;
  t.c_iflag |= IXON | IXOFF;
  // With ICANON on, "abc" without a newline would not be readable anyway, and the check for
  // discarded input at the end would prove nothing. VMIN also counts only in this mode.
  t.c_lflag &= ~(ECHO | ICANON);
  t.c_cc[VMIN] = 3;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
  const termios before = Settings();
  // tcsetattr succeeds if it could make any of the changes, so the flags are read back before
  // anything is built on them.
  ASSERT_EQ(before.c_cflag & (PARODD | CSTOPB | CRTSCTS | HUPCL),
            static_cast<tcflag_t>(PARODD | CSTOPB | CRTSCTS))
      << "the pseudo-terminal did not keep the settings";
  ASSERT_EQ(cfgetospeed(&before), B1800);

  platform::PosixSerialPorts serial;
  PttKeying ptt;
  ptt.ports = &serial;
  ASSERT_EQ(OpenPttPort(ptt, device_), 1) << std::strerror(ptt.open_error);

  const termios after = Settings();
  EXPECT_EQ(cfgetospeed(&after), B1800);
  EXPECT_EQ(cfgetispeed(&after), B1800);
  EXPECT_TRUE(after.c_cflag & CSTOPB);
  EXPECT_TRUE(after.c_cflag & PARODD);
  EXPECT_FALSE(after.c_cflag & CRTSCTS);
  EXPECT_TRUE(after.c_cflag & HUPCL);
  // Apart from the two flags meant to change, the control flags must match bit for bit.
  EXPECT_EQ(after.c_cflag & ~(CRTSCTS | HUPCL), before.c_cflag & ~(CRTSCTS | HUPCL));
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], 3);

  // Nothing the port had waiting survives the open.
  ASSERT_EQ(OpenPttPort(ptt, "close"), 1);
  // The fixture's descriptor keeps the terminal alive between the two opens, so these bytes wait
  // in the slave's input queue.
  ASSERT_EQ(write(master_, "abc", 3), 3);
  ASSERT_EQ(OpenPttPort(ptt, device_), 1);
  char byte;
  const int flags = fcntl(slave_, F_GETFL);
  // Without O_NONBLOCK a read from the emptied queue would block the test for good; with it,
  // EAGAIN says that nothing is waiting.
  fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
  EXPECT_EQ(read(slave_, &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(PtyPort, ReadSettingsDescribesThePort) {
  termios t = Settings();
  cfsetospeed(&t, B57600);
  cfsetispeed(&t, B57600);
  t.c_cflag |= CSTOPB | CRTSCTS | HUPCL;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);

  platform::PosixSerialPorts serial;
  platform::SerialOpenResult opened = serial.Open(device_);
  ASSERT_NE(opened.line, nullptr) << std::strerror(opened.error);
  platform::LineSettings s;
  ASSERT_TRUE(opened.line->ReadSettings(s));
  EXPECT_EQ(s.speed, 57600u);
  EXPECT_EQ(s.byte_size, 8);
  EXPECT_EQ(s.parity, platform::LineSettings::Parity::none);
  EXPECT_EQ(s.stop_bits, 2);
  // The one termios flag CRTSCTS is reported as two settings, CTS flow on output and RTS
  // handshake.
  EXPECT_TRUE(s.out_cts_flow);
  EXPECT_TRUE(s.rts_handshake);
  EXPECT_FALSE(s.out_dsr_flow);
  EXPECT_FALSE(s.dtr_handshake);
  EXPECT_TRUE(s.hang_up_on_close);

  // Written back as read, nothing changes; a change reaches the port.
  const termios before = Settings();
  ASSERT_TRUE(opened.line->WriteSettings(s));
  termios after = Settings();
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
  s.speed = 4800;
  s.stop_bits = 1;
  // Both halves of CRTSCTS are cleared together, so the flag itself is expected to go.
  s.out_cts_flow = s.rts_handshake = false;
  ASSERT_TRUE(opened.line->WriteSettings(s));
  after = Settings();
  EXPECT_EQ(cfgetospeed(&after), B4800);
  EXPECT_EQ(after.c_cflag & (CSTOPB | CRTSCTS), 0u);

  opened.line->Close();
  // The line object outlives its Close: later calls must report failure, and a second Close must
  // be accepted.
  EXPECT_FALSE(opened.line->ReadSettings(s));
  EXPECT_FALSE(opened.line->SetRts(true));
  opened.line->Close();
}

TEST(PosixSerialPortsTest, UnusableDevicesFailWithTheirReason) {
  const testing::TempDir folder;
  const std::string dir = folder.path.string();
  const std::string plain = dir + "/plain-file";
  FILE* f = std::fopen(plain.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);

  struct Case {
    std::string device;
    int error;
  } cases[] = {
      {dir + "/no-such-tty", ENOENT},
      {plain, ENOTTY},  // opens, but is no serial port
      {dir, EISDIR},
      {"", ENOENT},
  };
  platform::PosixSerialPorts serial;
  for (const Case& c : cases) {
    platform::SerialOpenResult opened = serial.Open(c.device);
    EXPECT_EQ(opened.line, nullptr) << c.device;
    EXPECT_EQ(opened.error, c.error) << c.device << ": " << std::strerror(opened.error);
  }
  platform::DropAllLinesNow();  // nothing open: nothing happens
}

// Root opens any file, so as root the open is tried by a child process
// that has become user nobody.
TEST(PosixSerialPortsTest, DeviceWithoutPermissionFailsWithEacces) {
  // In the temporary folder itself: user nobody must reach it.
  std::string name = (std::filesystem::temp_directory_path() / "morvane-locked-XXXXXX").string();
  char* path = name.data();
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  chmod(path, 0);
  auto open_error = [&path] {
    platform::PosixSerialPorts serial;
    platform::SerialOpenResult opened = serial.Open(path);
    return opened.line ? 0 : opened.error;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(open_error(), EACCES);
  } else {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
      _exit(open_error());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 255) GTEST_SKIP() << "cannot become user nobody";
    EXPECT_EQ(WEXITSTATUS(status), EACCES);
  }
  unlink(path);
}

}  // namespace
}  // namespace morvane
