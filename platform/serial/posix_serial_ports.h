#pragma once
#include "platform/serial_line.h"

namespace morvane::platform {

// Serial ports by device path ("/dev/ttyS0", "/dev/ttyUSB0", ...). A path
// that opens but is not a terminal is refused with ENOTTY.
class PosixSerialPorts : public SerialPorts {
 public:
  SerialOpenResult Open(const std::string& device) override;
};

// Drops RTS, then DTR, on every port this layer has open. Safe to call from
// a signal handler: it only reads lock-free slots and calls ioctl.
void DropAllLinesNow() noexcept;

}  // namespace morvane::platform
