#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial_line.h"

namespace morvane {

// The devices that the port names "COM1:" and "COM2:" stand for.
struct PttPortNames {
  std::string com1 = "/dev/ttyS0";
  std::string com2 = "/dev/ttyS1";
};

// Keying the transmitter through the RTS and DTR lines of one serial port.
struct PttKeying {
  platform::SerialPorts* ports = nullptr;  // where ports are opened; none: every open fails
  PttPortNames port_names;
  std::unique_ptr<platform::SerialLine> ptt_handle;  // null when no port is open
  // The device the last OpenPttPort with a port name tried, and the errno
  // of its failure (0 when it opened), for a tool that tells the user why.
  std::string last_device;
  int open_error = 0;
  // Whether a line change of the last SetPtt failed (a device without
  // modem lines, a port unplugged), for a tool that checks; the keying
  // itself goes on regardless.
  bool line_change_failed = false;
};

// "COM1:" and "COM2:" by the mapping; any other name is a device path.
std::string PttDevice(const PttPortNames& names, const std::string& name);

// Closes any open port, then opens the named one with both lines low.
// Returns 1 on success, 0 when the port cannot be opened; "close" only
// closes and returns 1.
int32_t OpenPttPort(PttKeying& ptt, const std::string& name);
void ClosePttPort(PttKeying& ptt);
// Nonzero raises RTS, then DTR; zero drops RTS, then DTR. No port: nothing
// (and no failure).
void SetPtt(PttKeying& ptt, int32_t on);

}  // namespace morvane
