#pragma once
#include <string>
#include <vector>

namespace morvane::platform {

// The serial devices present, for choosing a PTT port: the stable names
// under /dev/serial/by-id first, then /dev/ttyUSB*, /dev/ttyACM* and
// /dev/ttyS*, each group sorted. `root` stands in for "/" in tests.
std::vector<std::string> SerialDevicesPresent(const std::string& root = "");

}  // namespace morvane::platform
