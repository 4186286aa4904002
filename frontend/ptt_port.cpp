/*
 * Turns what a user writes for a push-to-talk port into something that can be opened, and back
 * into text. PttPortArgument sees the option value first: it normalises the two COM names and
 * parses anything else once, just to refuse it early. OpenPttArgument later parses the same text
 * again and opens it. PttPortNamesFrom separately settles which devices the COM names stand for.
 * PttSession owns the serial ports and rigs that the keying points at, and drops the lines before
 * it closes the port.
 */
#include "frontend/ptt_port.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "frontend/errors.h"
#include "frontend/stop_signals.h"

namespace morvane::frontend {

std::vector<OptionDef> PttPortOptions() {
  return {
      {"--com1", "", "PATH", "the device COM1 stands for (default /dev/ttyS0)"},
      {"--com2", "", "PATH", "the device COM2 stands for (default /dev/ttyS1)"},
  };
}

std::string PttPortHelp() {
  return "PORT is COM1 or COM2, or a device path such as /dev/ttyUSB0. COM1 and COM2\n"
         "are /dev/ttyS0 and /dev/ttyS1 unless the environment variables MORVANE_COM1\n"
         "and MORVANE_COM2 name other devices, which --com1 and --com2 override.\n"
         "The radio keys while RTS and DTR are high. Opening a serial port needs\n"
         "read and write permission on it: usually membership of the 'dialout' group.\n";
}

std::string PttPortArgument(const std::string& option, const std::string& text) {
  for (const char* port : {"COM1", "COM2"}) {
    const std::string name = port;
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "com1" and "Com1:" both become "COM1:". OpenPttArgument compares against exactly this form,
    // so the two must change together.
    if (upper == name || upper == name + ":") return name + ":";
  }
  // "close" would otherwise pass as a bare device, and it is the word PttSession hands to
  // OpenPttPort to shut the port.
  if (text.empty() || text == "close")
    throw UsageError(option + " takes COM1, COM2, a device path or an ADDRESS, not '" + text + "'");
  ParsePttAddress(option, text);  // refused here, before anything starts
  return text;
}

namespace {

std::optional<int32_t> Whole(const std::string& text, int32_t low, int32_t high) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars takes no leading space or plus sign and reports overflow in ec. The ptr test turns
  // away trailing text, so "12x" gives nothing rather than 12.
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
    return std::nullopt;
  return value;
}

// The last colon outside brackets: "[::1]:4532" has one, "[::1]" none.
size_t LastColon(const std::string& text) {
  int depth = 0;
  size_t last = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') ++depth;
    if (text[i] == ']' && depth > 0) --depth;
    if (text[i] == ':' && depth == 0) last = i;
  }
  return last;
}

// The serial speeds rigs are set to.
bool IsBaudRate(int32_t n) {
  for (int32_t rate : {50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 14400,
                       19200, 28800, 38400, 57600, 76800, 115200, 230400, 460800, 500000, 576000,
                       921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000})
    if (n == rate) return true;
  return false;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

PttAddress ParsePttAddress(const std::string& option, const std::string& text) {
  auto bad = [&](const std::string& why) {
    return UsageError(option + " '" + text + "': " + why + " (" +
                      "serial:DEVICE, hamlib:MODEL:DEVICE[:BAUD], rigctld:HOST:PORT or a device)");
  };
  // Exactly one of device and rig gets filled: the serial and bare forms set device, the other two
  // set rig. PttAddressText relies on this to tell them apart.
  PttAddress address;
  if (StartsWith(text, "serial:")) {
    address.device = text.substr(7);
    if (address.device.empty()) throw bad("no device");
    return address;
  }
  if (StartsWith(text, "hamlib:")) {
    const std::string rest = text.substr(7);
    const auto colon = rest.find(':');
    // Without a second colon, substr takes the whole rest as the model and the device stays empty.
    const auto model = Whole(rest.substr(0, colon), 1, 1 << 30);
    if (!model) throw bad("the rig model is a number from Hamlib's list (rigctl -l)");
    platform::RigAddress rig{*model, colon == std::string::npos ? "" : rest.substr(colon + 1), 0};
    // DEVICE:BAUD when DEVICE is a path or has a colon of its own (HOST:PORT:BAUD);
    // HOST:PORT when the number cannot be a baud rate; and refused when it
    // could be either.
    if (const auto last = LastColon(rig.device); last != std::string::npos) {
      // For "hamlib:1035:/dev/ttyUSB0:9600" the head is "/dev/ttyUSB0" and 9600 becomes the baud.
      // "localhost:4532" stays whole, as 4532 is not a listed speed; "localhost:4800" is refused;
      // "localhost:4800:0" splits into the device "localhost:4800" and baud 0.
      const std::string head = rig.device.substr(0, last), tail = rig.device.substr(last + 1);
      if (!tail.empty() && tail.find_first_not_of("0123456789") == std::string::npos) {
        const auto number = Whole(tail, 0, 10'000'000);
        if (!number) throw bad("the baud rate is out of range");
        if ((!head.empty() && head[0] == '/') || LastColon(head) != std::string::npos) {
          rig.baud = *number;
          rig.device = head;
        } else if (IsBaudRate(*number)) {
          throw bad("'" + rig.device + "' may be a host and port or a device and baud rate: write " +
                    rig.device + ":0 for a host and port, or the device's path");
        } else if (*number < 1 || *number > 65535) {
          throw bad("the port is a number from 1 to 65535");
        }
      }
    }
    if (rig.model == platform::kRigctldModel && rig.device.empty()) rig.device = "127.0.0.1:4532";
    address.rig = rig;
    return address;
  }
  if (text == "rigctld" || StartsWith(text, "rigctld:")) {
    std::string host = text.size() > 8 ? text.substr(8) : "";
    std::string port = "4532";
    // A host ending in ']' is a bracketed IPv6 address without a port: "[::1]" keeps 4532, while
    // "[::1]:4533" is split at its last colon.
    if (const auto last = host.rfind(':'); last != std::string::npos && host.back() != ']') {
      port = host.substr(last + 1);
      host.resize(last);
    }
    if (host.empty()) host = "127.0.0.1";
    if (!Whole(port, 1, 65535)) throw bad("the port is a number from 1 to 65535");
    address.rig = platform::RigAddress{platform::kRigctldModel, host + ":" + port, 0};
    return address;
  }
  if (text.empty()) throw bad("no device");
  address.device = text;
  return address;
}

std::string PttAddressText(const PttAddress& address) {
  if (!address.rig) return "serial:" + address.device;
  const platform::RigAddress& rig = *address.rig;
  if (rig.model == platform::kRigctldModel) return "rigctld:" + rig.device;
  // Model 1035 on "localhost:4800" with baud 0 is written "hamlib:1035:localhost:4800:0". Without
  // the ":0" the parser would refuse 4800 as ambiguous.
  std::string text = "hamlib:" + std::to_string(rig.model) + ":" + rig.device;
  // A device with a colon of its own is read back right only with a baud.
  if (rig.baud > 0 || rig.device.find(':') != std::string::npos)
    text += ":" + std::to_string(rig.baud);
  return text;
}

int32_t OpenPttArgument(PttKeying& ptt, const std::string& argument) {
  if (argument == "COM1:" || argument == "COM2:") return OpenPttPort(ptt, argument);
  return OpenPttAddress(ptt, ParsePttAddress("PORT", argument));
}

std::string PttAddressHelp() {
  return "A PTT ADDRESS is serial:DEVICE (RTS and DTR of a serial port), hamlib:MODEL:DEVICE[:BAUD]\n"
         "(CAT through a rig that Hamlib opens; MODEL from 'rigctl -l'), rigctld:HOST:PORT\n"
         "(CAT through a running rigctld, default 127.0.0.1:4532), or a bare device path.\n"
         "A hamlib: DEVICE that is HOST:PORT is written HOST:PORT:0 (or HOST:PORT:BAUD)\n"
         "when PORT could be read as a baud rate; such an address is refused.\n";
}

PttPortNames PttPortNamesFrom(const ParsedOptions& parsed,
                              const std::function<const char*(const char*)>& env) {
  PttPortNames names;
  // The last assignment wins: default, then environment, then option. An empty variable counts as
  // unset, but an empty option is an error.
  if (const char* e = env("MORVANE_COM1"); e && *e) names.com1 = e;
  if (const char* e = env("MORVANE_COM2"); e && *e) names.com2 = e;
  if (auto path = parsed.Value("--com1")) {
    if (path->empty()) throw UsageError("--com1 needs a device path");
    names.com1 = *path;
  }
  if (auto path = parsed.Value("--com2")) {
    if (path->empty()) throw UsageError("--com2 needs a device path");
    names.com2 = *path;
  }
  return names;
}

PttSession::PttSession() {
  // ptt_ points at this object's own members, so a copied session would key through the ports of
  // the one it was copied from.
  ptt_.ports = &serial_;
  ptt_.rigs = &rigs_;
  // A rig's open waits up to 3 s: a stop signal ends the wait.
  rigs_.stop_opening = [] { return StopSignal() != 0; };
}

PttSession::~PttSession() {
  // The order matters. Until LinesReleased runs, the lines still count as keyed, so a release that
  // hangs after a stop signal is cut short by the alarm. The port is closed last because dropping
  // the lines needs it open.
  SetPtt(ptt_, 0);
  LinesReleased();
  OpenPttPort(ptt_, "close");
}

}  // namespace morvane::frontend
