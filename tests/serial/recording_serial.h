#pragma once
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/serial_line.h"

namespace morvane::testing {

// A serial layer that writes down every call, in order, as a short text:
// "open DEV", "RTS 1", "DTR 0", "read", "write", "clear", "close DEV".
// The lines of each port start high, as a Linux port's do after open.
class RecordingSerialPorts : public platform::SerialPorts {
 public:
  struct Port {
    platform::LineSettings settings;
    bool rts = false;
    bool dtr = false;
    bool open = false;
  };

  std::vector<std::string> calls;
  std::map<std::string, Port> ports;         // by device, made on first open
  std::map<std::string, int> failing;        // device -> errno of its open
  bool fail_settings = false;                // reading the settings fails
  bool fail_lines = false;                   // RTS and DTR changes fail (still recorded)

  // Told of each call as it is made (a test takes the time of a release).
  std::function<void(const std::string& call)> on_call;

  platform::SerialOpenResult Open(const std::string& device) override;

  void Note(std::string call) {
    if (on_call) on_call(call);
    calls.push_back(std::move(call));
  }

  // The calls since the last Take, then forgets them.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
};

}  // namespace morvane::testing
