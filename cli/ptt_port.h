#pragma once
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "platform/serial/posix_serial_ports.h"
#include "tx/ptt_keying.h"

namespace morvane::cli {

// --com1 PATH and --com2 PATH, for every command that keys a port.
std::vector<OptionDef> PttPortOptions();
// Help text on port names, the mapping and the dialout group.
std::string PttPortHelp();

// "COM1", "com1" and "COM1:" become "COM1:" (likewise COM2); anything else
// is a device path, kept as it is. "close" and "" are refused.
std::string PttPortArgument(const std::string& option, const std::string& text);

// The devices behind COM1: and COM2:: /dev/ttyS0 and /dev/ttyS1, unless
// MORVANE_COM1 / MORVANE_COM2 say otherwise, unless --com1 / --com2 do.
PttPortNames PttPortNamesFrom(const ParsedOptions& parsed,
                              const std::function<const char*(const char*)>& env = std::getenv);

// The port for the user: "COM1 (/dev/ttyS0)", or the device path.
std::string PttPortLabel(const PttKeying& ptt, const std::string& name);

// Why OpenPttPort failed, for the user: "cannot open the PTT port COM1
// (/dev/ttyS0): permission denied; ..." with a hint where one helps.
std::string PttOpenFailure(const PttKeying& ptt, const std::string& name);

// Why the last SetPtt failed: "RTS and DTR could not be raised on COM1
// (/dev/ttyS0) ...".
std::string PttLineFailure(const PttKeying& ptt, const std::string& name, bool on);

// The PTT keying of a command over the real serial ports; whatever way the
// command ends, the lines are dropped and the port is closed.
class PttSession {
 public:
  PttSession();
  ~PttSession();
  PttSession(const PttSession&) = delete;
  PttSession& operator=(const PttSession&) = delete;

  PttKeying& keying() { return ptt_; }

 private:
  platform::PosixSerialPorts serial_;
  PttKeying ptt_;
};

}  // namespace morvane::cli
