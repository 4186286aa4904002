/*
 * Translates between what the user types and what the PTT keying works with. PttPortArgument
 * settles the port's name and PttPortNamesFrom the devices behind the COM names; PttSession joins
 * the keying to the serial ports and undoes it at the end. The label and failure texts read
 * last_device and open_error from the keying object, so they make sense only after an attempt to
 * open the port.
 */
#include "cli/ptt_port.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/cli_error.h"
#include "cli/stop_signals.h"

namespace morvane::cli {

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

// Compares an upper-case copy, so "com2" gives "COM2:" while a device path, where case matters, is
// returned untouched.
std::string PttPortArgument(const std::string& option, const std::string& text) {
  for (const char* port : {"COM1", "COM2"}) {
    const std::string name = port;
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == name || upper == name + ":") return name + ":";
  }
  // "close" is the word that makes OpenPttPort close the port, so it cannot also name a device.
  if (text.empty() || text == "close")
    throw UsageError(option + " takes COM1, COM2 or a device path, not '" + text + "'");
  return text;
}

PttPortNames PttPortNamesFrom(const ParsedOptions& parsed,
                              const std::function<const char*(const char*)>& env) {
  // Later assignments win: the built-in names, then the environment, then the options. An empty
  // environment variable counts as unset, but an empty option is an error.
  PttPortNames names;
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

std::string PttPortLabel(const PttKeying& ptt, const std::string& name) {
  // A device path given directly is its own device and is shown once, not repeated in brackets.
  if (ptt.last_device == name) return name;
  std::string label = name;
  if (!label.empty() && label.back() == ':') label.pop_back();  // "COM1:" is COM1
  return label + " (" + ptt.last_device + ")";
}

std::string PttLineFailure(const PttKeying& ptt, const std::string& name, bool on) {
  return std::string("RTS and DTR could not be ") + (on ? "raised" : "dropped") + " on " +
         PttPortLabel(ptt, name) + " (a device without modem lines?)";
}

std::string PttOpenFailure(const PttKeying& ptt, const std::string& name) {
  const std::string where = "cannot open the PTT port " + PttPortLabel(ptt, name);
  // open_error holds an errno value, so codes without a hint here fall back to the system's own
  // text.
  switch (ptt.open_error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return where + ": no such device";
    case EACCES:
    case EPERM:
      return where +
             ": permission denied; serial ports belong to the 'dialout' group: add your user "
             "to it (sudo usermod -aG dialout $USER) and log in again";
    case ENOTTY:
      return where + ": not a serial port";
    case EBUSY:
      return where + ": the device is busy (another program has it?)";
    default:
      return where + ": " + std::strerror(ptt.open_error);
  }
}

// The keying holds a pointer to serial_, which is declared before ptt_ and so outlives it. A
// copied session would point into the other one, hence the deleted copies.
PttSession::PttSession() { ptt_.ports = &serial_; }

// Runs on normal return and while an exception unwinds, also when the command has already released
// the port itself. The lines are dropped first, while the port is still open.
PttSession::~PttSession() {
  SetPtt(ptt_, 0);
  LinesReleased();
  OpenPttPort(ptt_, "close");
}

}  // namespace morvane::cli
