#include "platform/serial/posix_serial_ports.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <utility>

namespace morvane::platform {
namespace {

// The descriptors of the open ports, for DropAllLinesNow in a signal
// handler: plain lock-free words, -1 for a free slot.
constexpr int kSlots = 8;
std::atomic<int> open_fds[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
static_assert(std::atomic<int>::is_always_lock_free);

void Remember(int fd) {
  for (auto& slot : open_fds) {
    int expected = -1;
    if (slot.compare_exchange_strong(expected, fd)) return;
  }
  // More ports than slots: those have only HUPCL to drop their lines.
}

void Forget(int fd) {
  for (auto& slot : open_fds) {
    int expected = fd;
    if (slot.compare_exchange_strong(expected, -1)) return;
  }
}

bool ChangeLine(int fd, int bit, bool high) {
  return ::ioctl(fd, high ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

struct SpeedCode {
  speed_t code;
  uint32_t bits_per_second;
};
constexpr SpeedCode kSpeeds[] = {
    {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
    {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
    {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
    {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
    {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
    {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
    {B3500000, 3500000}, {B4000000, 4000000},
};

uint32_t SpeedOf(speed_t code) {
  for (const SpeedCode& s : kSpeeds)
    if (s.code == code) return s.bits_per_second;
  return 0;
}

bool CodeOf(uint32_t bits_per_second, speed_t& code) {
  for (const SpeedCode& s : kSpeeds)
    if (s.bits_per_second == bits_per_second) {
      code = s.code;
      return true;
    }
  return false;
}

tcflag_t SizeFlag(uint8_t byte_size) {
  switch (byte_size) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

uint8_t ByteSize(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

class PosixSerialLine : public SerialLine {
 public:
  explicit PosixSerialLine(int fd) : fd_(fd) { Remember(fd_); }
  ~PosixSerialLine() override { Close(); }
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  bool ReadSettings(LineSettings& s) override {
    termios t{};
    if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0) return false;
    s.speed = SpeedOf(cfgetospeed(&t));
    s.byte_size = ByteSize(t.c_cflag);
    using P = LineSettings::Parity;
    if (!(t.c_cflag & PARENB))
      s.parity = P::none;
    else if (t.c_cflag & CMSPAR)
      s.parity = (t.c_cflag & PARODD) ? P::mark : P::space;
    else
      s.parity = (t.c_cflag & PARODD) ? P::odd : P::even;
    s.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
    // One Linux flag, CRTSCTS, holds output back on CTS and drives RTS from
    // the receive buffer. Linux has no setting for output flow by DSR nor
    // for a DTR handshake: DTR only ever follows TIOCMBIS/TIOCMBIC.
    const bool crtscts = (t.c_cflag & CRTSCTS) != 0;
    s.out_cts_flow = crtscts;
    s.rts_handshake = crtscts;
    s.out_dsr_flow = false;
    s.dtr_handshake = false;
    s.hang_up_on_close = (t.c_cflag & HUPCL) != 0;
    return true;
  }

  // Changes only what differs from the port's present settings, so a
  // round trip leaves every bit as it was (a pseudo-terminal, say, keeps
  // PARODD without PARENB, and input and output speeds may differ).
  bool WriteSettings(const LineSettings& s) override {
    termios t{};
    LineSettings now;
    if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0 || !ReadSettings(now)) return false;
    speed_t code;
    if (s.speed != now.speed && s.speed != 0 && CodeOf(s.speed, code)) {
      cfsetospeed(&t, code);
      cfsetispeed(&t, code);
    }
    if (s.byte_size != now.byte_size) t.c_cflag = (t.c_cflag & ~CSIZE) | SizeFlag(s.byte_size);
    if (s.parity != now.parity) {
      t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
      using P = LineSettings::Parity;
      switch (s.parity) {
        case P::none: break;
        case P::odd: t.c_cflag |= PARENB | PARODD; break;
        case P::even: t.c_cflag |= PARENB; break;
        case P::mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case P::space: t.c_cflag |= PARENB | CMSPAR; break;
      }
    }
    if (s.stop_bits != now.stop_bits) {
      if (s.stop_bits == 2)
        t.c_cflag |= CSTOPB;
      else
        t.c_cflag &= ~CSTOPB;
    }
    if (s.out_cts_flow || s.rts_handshake)
      t.c_cflag |= CRTSCTS;
    else
      t.c_cflag &= ~CRTSCTS;
    if (s.hang_up_on_close)
      t.c_cflag |= HUPCL;
    else
      t.c_cflag &= ~HUPCL;
    return ::tcsetattr(fd_, TCSANOW, &t) == 0;
  }

  // Linux keeps no word of line errors to clear; what it has is the bytes
  // waiting in either direction, and those go.
  bool ClearErrors() override { return fd_ >= 0 && ::tcflush(fd_, TCIOFLUSH) == 0; }
  bool SetRts(bool high) override { return fd_ >= 0 && ChangeLine(fd_, TIOCM_RTS, high); }
  bool SetDtr(bool high) override { return fd_ >= 0 && ChangeLine(fd_, TIOCM_DTR, high); }

  void Close() override {
    if (fd_ < 0) return;
    Forget(fd_);  // before the number can be reused
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

SerialOpenResult PosixSerialPorts::Open(const std::string& device) {
  // O_NONBLOCK: without CLOCAL a blocking open would wait for carrier, which
  // a PTT cable never gives. It stays set: no data is ever read or written,
  // so nothing can come back with EAGAIN. O_CLOEXEC: a child process must not
  // keep the port open past our close, or HUPCL would not drop the lines.
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {nullptr, errno};
  if (!::isatty(fd)) {
    ::close(fd);
    return {nullptr, ENOTTY};
  }
  std::unique_ptr<SerialLine> line(new (std::nothrow) PosixSerialLine(fd));
  if (!line) {
    ::close(fd);
    return {nullptr, ENOMEM};
  }
  return {std::move(line), 0};
}

void DropAllLinesNow() noexcept {
  const int saved_errno = errno;
  for (auto& slot : open_fds) {
    const int fd = slot.load();
    if (fd < 0) continue;
    ChangeLine(fd, TIOCM_RTS, false);
    ChangeLine(fd, TIOCM_DTR, false);
  }
  errno = saved_errno;
}

}  // namespace morvane::platform
