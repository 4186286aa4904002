/*
 * Globs each pattern under `root`, sorts its matches by length and then text, and appends them, so
 * the order of the patterns decides what comes first.
 */
#include "platform/serial/serial_devices.h"

#include <glob.h>

#include <algorithm>

namespace morvane::platform {

std::vector<std::string> SerialDevicesPresent(const std::string& root) {
  std::vector<std::string> devices;
  for (const char* pattern :
       {"/dev/serial/by-id/*", "/dev/ttyUSB*", "/dev/ttyACM*", "/dev/ttyS*"}) {
    glob_t found{};
    std::vector<std::string> group;
    // The root is cut off again: under "/tmp/x", "/tmp/x/dev/ttyS0" is returned as "/dev/ttyS0".
    if (glob((root + pattern).c_str(), 0, nullptr, &found) == 0)
      for (size_t i = 0; i < found.gl_pathc; ++i) group.push_back(found.gl_pathv[i] + root.size());
    globfree(&found);
    // ttyS2 before ttyS10.
    std::sort(group.begin(), group.end(), [](const std::string& a, const std::string& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    devices.insert(devices.end(), group.begin(), group.end());
  }
  return devices;
}

}  // namespace morvane::platform
