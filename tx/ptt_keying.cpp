/*
 * Keys a radio through the RTS and DTR lines of a serial port or through a rig connection, and
 * puts failures into words. Opening first closes what was open, so at most one of `ptt_handle` and
 * `rig` is set, and SetPtt drives that one. SetPtt returns nothing: its outcome is left in flags
 * and error fields. The reason and label functions read what the last attempt left there, so ask
 * them before the next one overwrites it.
 */
#include "tx/ptt_keying.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace morvane {

PttAddress PortAddress(const PttPortNames& names, int32_t port) {
  // Any port number but 2 means the first. A configured rig wins over the serial device kept
  // beside it.
  const auto& rig = port == 2 ? names.com2_rig : names.com1_rig;
  if (rig) return {"", rig};
  return {port == 2 ? names.com2 : names.com1, std::nullopt};
}

// A rig leaves the item's serial device as it was, for when it is serial again.
void SetPortAddress(PttPortNames& names, int32_t port, const PttAddress& address) {
  (port == 2 ? names.com2_rig : names.com1_rig) = address.rig;
  if (!address.rig) (port == 2 ? names.com2 : names.com1) = address.device;
}

std::string PttDevice(const PttPortNames& names, const std::string& name) {
  if (name == "COM1:") return names.com1;
  if (name == "COM2:") return names.com2;
  // Other names pass through unchanged, as the device to open.
  return name;
}

bool PttNameIsRig(const PttPortNames& names, const std::string& name) {
  return (name == "COM1:" && names.com1_rig) || (name == "COM2:" && names.com2_rig);
}

void ClosePttPort(PttKeying& ptt) {
  // The last device, rig address and errors stay, so a failure can still be described after the
  // close.
  if (ptt.ptt_handle) ptt.ptt_handle->Close();
  ptt.ptt_handle.reset();
  ptt.rig.reset();
}

void SetPtt(PttKeying& ptt, int32_t on) {
  // Cleared first, so with nothing open the call ends without a failure reported.
  ptt.line_change_failed = false;
  ptt.rig_unanswered = false;
  if (ptt.rig) {
    const platform::RigResult r = ptt.rig->SetPtt(on != 0);
    ptt.line_change_failed = !r.ok;
    // No answer is not a refusal: the rig may have keyed all the same, and the message has to say
    // so.
    ptt.rig_unanswered = !r.ok && r.unanswered;
    ptt.rig_error = r.reason;
    ptt.rig_why = r.why;
    return;
  }
  if (!ptt.ptt_handle) return;
  // Both lines are set before either result is looked at, so a failure on RTS does not leave DTR
  // where it was.
  const bool rts = ptt.ptt_handle->SetRts(on != 0);
  const bool dtr = ptt.ptt_handle->SetDtr(on != 0);
  ptt.line_change_failed = !rts || !dtr;
}

// Takes over the result of an open that has already been made, good or bad; what was open before
// is closed in both cases.
int32_t TakeOpenedRig(PttKeying& ptt, const platform::RigAddress& address,
                      platform::RigOpenResult opened) {
  ClosePttPort(ptt);
  // Kept even when the open failed: a set last_rig is what makes the reason functions speak of a
  // rig, not a serial port.
  ptt.last_rig = address;
  ptt.last_device = address.device;
  ptt.rig_error.clear();
  ptt.rig_why = {};
  ptt.rig_name = opened.name;
  if (!opened.rig) {
    ptt.rig_error = opened.reason.empty() ? "unknown error" : opened.reason;
    ptt.rig_why = opened.why;
    return 0;
  }
  ptt.rig = std::move(opened.rig);
  return 1;
}

namespace {

int32_t OpenRig(PttKeying& ptt, const platform::RigAddress& address) {
  // Without a rig opener a failed result is made up and sent down the usual path, so it is
  // reported like any other failed open.
  if (!ptt.rigs) {
    platform::RigOpenResult none;
    none.why.trouble = platform::RigTrouble::no_cat;
    none.reason = platform::RigWhyText(none.why);
    return TakeOpenedRig(ptt, address, std::move(none));
  }
  return TakeOpenedRig(ptt, address, ptt.rigs->Open(address));
}

int32_t OpenSerial(PttKeying& ptt, const std::string& device) {
  // Sends PttLabelOf and the reason functions down their serial branch; an earlier rig would
  // otherwise be blamed.
  ptt.last_rig.reset();
  ptt.last_device = device;
  if (!ptt.ports) {
    ptt.open_error = ENODEV;
    return 0;
  }
  platform::SerialOpenResult opened = ptt.ports->Open(ptt.last_device);
  if (!opened.line) {
    // A failure without an error number becomes EIO, since 0 would be worded as a success.
    ptt.open_error = opened.error != 0 ? opened.error : EIO;
    return 0;
  }
  ptt.open_error = 0;
  ptt.ptt_handle = std::move(opened.line);

  // Opening a port raises both lines at once: a radio wired for PTT keys
  // until they drop, so drop them before anything else.
  SetPtt(ptt, 0);

  // Both lines follow SetPtt alone and output waits for no handshake;
  // everything else stays as the port had it. A closing port drops the
  // lines by itself, however the program ends.
  platform::LineSettings settings;
  // If the settings cannot be read, nothing is written, so the port does not get a set of
  // defaults.
  if (ptt.ptt_handle->ReadSettings(settings)) {
    settings.out_cts_flow = false;
    settings.out_dsr_flow = false;
    settings.rts_handshake = false;
    settings.dtr_handshake = false;
    settings.hang_up_on_close = true;
    ptt.ptt_handle->WriteSettings(settings);
  }
  ptt.ptt_handle->ClearErrors();
  // Dropped once more now that the settings are written. The open counts as done even if this
  // fails; line_change_failed tells the caller.
  SetPtt(ptt, 0);
  return 1;
}

}  // namespace

// Opens the address as given, without looking into port_names.
int32_t OpenPttAddress(PttKeying& ptt, const PttAddress& address) {
  ClosePttPort(ptt);
  if (address.rig) return OpenRig(ptt, *address.rig);
  return OpenSerial(ptt, address.device);
}

int32_t OpenPttPort(PttKeying& ptt, const std::string& name) {
  ClosePttPort(ptt);
  // Closing by name is a success with nothing opened.
  if (name == "close") return 1;
  // Only these two names can stand for a rig; anything else is opened as a serial device.
  if (name == "COM1:" || name == "COM2:") {
    const PttAddress address = PortAddress(ptt.port_names, name == "COM1:" ? 1 : 2);
    if (address.rig) return OpenRig(ptt, *address.rig);
  }
  return OpenSerial(ptt, PttDevice(ptt.port_names, name));
}

// Only the item comes from `name`; the rest describes the last attempt to open, whatever name that
// was for.
PttLabel PttLabelOf(const PttKeying& ptt, const std::string& name) {
  PttLabel label;
  if (name == "COM1:" || name == "COM2:") label.item = name.substr(0, 4);  // "COM1:" is COM1
  label.device = ptt.last_device;
  if (ptt.last_rig) {
    label.rig = true;
    label.rigctld = ptt.last_rig->model == platform::kRigctldModel;
    label.device = ptt.last_rig->device;
    label.rig_name = ptt.rig_name;
    label.model = ptt.last_rig->model;
    label.baud = ptt.last_rig->baud;
  }
  return label;
}

PttReason PttOpenReason(const PttKeying& ptt, const std::string& name) {
  PttReason r;
  r.label = PttLabelOf(ptt, name);
  // A rig failure brings its own reason; open_error belongs to serial opens alone and may be left
  // from an earlier one.
  if (ptt.last_rig) {
    r.trouble = PttTrouble::rig_open;
    r.reason = ptt.rig_error;
    r.rig_why = ptt.rig_why;
    return r;
  }
  switch (ptt.open_error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      r.trouble = PttTrouble::no_device;
      break;
    case EACCES:
    case EPERM:
      r.trouble = PttTrouble::permission;
      break;
    case ENOTTY:
      r.trouble = PttTrouble::not_serial;
      break;
    case EBUSY:
      r.trouble = PttTrouble::busy;
      break;
    default:
      r.trouble = PttTrouble::system;
      // Errors without a wording of their own carry the system's text.
      r.reason = std::strerror(ptt.open_error);
  }
  return r;
}

PttReason PttLineReason(const PttKeying& ptt, const std::string& name, bool on) {
  PttReason r;
  r.label = PttLabelOf(ptt, name);
  if (ptt.last_rig) {
    // A failed release is named as such whether or not the rig answered, since the radio may still
    // be keyed. When keying, no answer gives rig_unconfirmed and a plain no gives rig_refused.
    r.trouble = !on                 ? PttTrouble::rig_not_released
                : ptt.rig_unanswered ? PttTrouble::rig_unconfirmed
                                     : PttTrouble::rig_refused;
    r.reason = ptt.rig_error;
    r.rig_why = ptt.rig_why;
    return r;
  }
  r.trouble = on ? PttTrouble::lines_not_raised : PttTrouble::lines_not_dropped;
  return r;
}

std::string PttLabelText(const PttLabel& l) {
  std::string what = l.device;
  if (l.rig && l.rigctld) {
    what = "rigctld at " + l.device;
  } else if (l.rig) {
    // Model 1 without a name on /dev/ttyUSB0 at 9600 under COM2 reads "COM2 (rig (Hamlib model 1)
    // on /dev/ttyUSB0 at 9600 baud)". An empty device or a baud of 0 is left out.
    what = (l.rig_name.empty() ? "rig" : l.rig_name) + " (Hamlib model " + std::to_string(l.model) + ")";
    if (!l.device.empty()) what += " on " + l.device;
    if (l.baud > 0) what += " at " + std::to_string(l.baud) + " baud";
  }
  return l.item.empty() ? what : l.item + " (" + what + ")";
}

std::string PttReasonText(const PttReason& r) {
  const std::string label = PttLabelText(r.label);
  const std::string port = "cannot open the PTT port " + label;
  // There is no default case, so compiler warnings can point at a trouble that has no text yet;
  // such a value falls through to the bare port message at the end.
  switch (r.trouble) {
    case PttTrouble::no_device:
      return port + ": no such device";
    case PttTrouble::permission:
      return port +
             ": permission denied; serial ports belong to the 'dialout' group: add your user "
             "to it (sudo usermod -aG dialout $USER) and log in again";
    case PttTrouble::not_serial:
      return port + ": not a serial port";
    case PttTrouble::busy:
      return port + ": the device is busy (another program has it?)";
    case PttTrouble::system:
      return port + ": " + r.reason;
    case PttTrouble::rig_open:
      return "cannot open the PTT rig " + label + ": " + r.reason +
             (r.label.rigctld ? " (is rigctld running there?)" : "");
    case PttTrouble::lines_not_raised:
    case PttTrouble::lines_not_dropped:
      return std::string("RTS and DTR could not be ") +
             (r.trouble == PttTrouble::lines_not_raised ? "raised" : "dropped") + " on " + label +
             " (a device without modem lines?)";
    case PttTrouble::rig_refused:
      return "the PTT rig " + label + " refused to key: " + r.reason;
    case PttTrouble::rig_unconfirmed:
      return "the PTT rig " + label + " did not confirm the key (it may be keyed): " + r.reason;
    case PttTrouble::rig_not_released:
      return "the PTT rig " + label + " did not release: " + r.reason;
  }
  return port;
}

std::string PttPortLabel(const PttKeying& ptt, const std::string& name) {
  return PttLabelText(PttLabelOf(ptt, name));
}

// `on` must be the state that was asked of the failed SetPtt, as it picks between the keying and
// the release wording.
std::string PttLineFailure(const PttKeying& ptt, const std::string& name, bool on) {
  return PttReasonText(PttLineReason(ptt, name, on));
}

std::string PttOpenFailure(const PttKeying& ptt, const std::string& name) {
  return PttReasonText(PttOpenReason(ptt, name));
}

}  // namespace morvane
