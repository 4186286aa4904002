#pragma once
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "frontend/options.h"
#include "platform/hamlib/hamlib_rigs.h"
#include "platform/serial/posix_serial_ports.h"
#include "tx/ptt_keying.h"

namespace morvane::frontend {

// --com1 PATH and --com2 PATH, for every command that keys a port.
std::vector<OptionDef> PttPortOptions();
// Help text on port names, the mapping and the dialout group.
std::string PttPortHelp();

// "COM1", "com1" and "COM1:" become "COM1:" (likewise COM2); anything else
// is an ADDRESS (see ParsePttAddress), kept as it is. "close" and "" are refused.
std::string PttPortArgument(const std::string& option, const std::string& text);

// How a port is keyed, as options and the station settings write it:
// "serial:DEVICE", "hamlib:MODEL:DEVICE[:BAUD]" (a rig opened through
// Hamlib; a last number is the baud rate after a device path or a DEVICE
// with a colon of its own; after a host it is the port when it cannot be
// a baud rate, and refused as ambiguous when it can),
// "rigctld:HOST:PORT" (HOST and PORT may be left out: 127.0.0.1, 4532),
// or a bare device, which is the serial form. Throws UsageError naming
// `option` on anything else.
PttAddress ParsePttAddress(const std::string& option, const std::string& text);
// The text ParsePttAddress reads back.
std::string PttAddressText(const PttAddress& address);

// Opens what PttPortArgument gave: COM1: or COM2: by the mapping, else
// the ADDRESS itself. Messages then name it by the same text.
int32_t OpenPttArgument(PttKeying& ptt, const std::string& argument);

// The help on ADDRESS, for the commands and the desktop program.
std::string PttAddressHelp();

// The devices behind COM1: and COM2:: /dev/ttyS0 and /dev/ttyS1, unless
// MORVANE_COM1 / MORVANE_COM2 say otherwise, unless --com1 / --com2 do.
PttPortNames PttPortNamesFrom(const ParsedOptions& parsed,
                              const std::function<const char*(const char*)>& env = std::getenv);

// The PTT keying of a command over the real serial ports and rigs; whatever
// way the command ends, the lines are dropped (the rig released) and the
// port closed.
class PttSession {
 public:
  PttSession();
  ~PttSession();
  PttSession(const PttSession&) = delete;
  PttSession& operator=(const PttSession&) = delete;

  PttKeying& keying() { return ptt_; }

 private:
  platform::PosixSerialPorts serial_;
  platform::HamlibRigs rigs_;
  PttKeying ptt_;
};

}  // namespace morvane::frontend
