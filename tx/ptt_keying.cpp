#include "tx/ptt_keying.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace morvane {

PttAddress PortAddress(const PttPortNames& names, int32_t port) {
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
  return name;
}

bool PttNameIsRig(const PttPortNames& names, const std::string& name) {
  return (name == "COM1:" && names.com1_rig) || (name == "COM2:" && names.com2_rig);
}

void ClosePttPort(PttKeying& ptt) {
  if (ptt.ptt_handle) ptt.ptt_handle->Close();
  ptt.ptt_handle.reset();
  ptt.rig.reset();
}

void SetPtt(PttKeying& ptt, int32_t on) {
  ptt.line_change_failed = false;
  ptt.rig_unanswered = false;
  if (ptt.rig) {
    const platform::RigResult r = ptt.rig->SetPtt(on != 0);
    ptt.line_change_failed = !r.ok;
    ptt.rig_unanswered = !r.ok && r.unanswered;
    ptt.rig_error = r.reason;
    return;
  }
  if (!ptt.ptt_handle) return;
  const bool rts = ptt.ptt_handle->SetRts(on != 0);
  const bool dtr = ptt.ptt_handle->SetDtr(on != 0);
  ptt.line_change_failed = !rts || !dtr;
}

int32_t TakeOpenedRig(PttKeying& ptt, const platform::RigAddress& address,
                      platform::RigOpenResult opened) {
  ClosePttPort(ptt);
  ptt.last_rig = address;
  ptt.last_device = address.device;
  ptt.rig_error.clear();
  ptt.rig_name = opened.name;
  if (!opened.rig) {
    ptt.rig_error = opened.reason.empty() ? "unknown error" : opened.reason;
    return 0;
  }
  ptt.rig = std::move(opened.rig);
  return 1;
}

namespace {

int32_t OpenRig(PttKeying& ptt, const platform::RigAddress& address) {
  if (!ptt.rigs) {
    platform::RigOpenResult none;
    none.reason = "no CAT keying in this program";
    return TakeOpenedRig(ptt, address, std::move(none));
  }
  return TakeOpenedRig(ptt, address, ptt.rigs->Open(address));
}

int32_t OpenSerial(PttKeying& ptt, const std::string& device) {
  ptt.last_rig.reset();
  ptt.last_device = device;
  if (!ptt.ports) {
    ptt.open_error = ENODEV;
    return 0;
  }
  platform::SerialOpenResult opened = ptt.ports->Open(ptt.last_device);
  if (!opened.line) {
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
  if (ptt.ptt_handle->ReadSettings(settings)) {
    settings.out_cts_flow = false;
    settings.out_dsr_flow = false;
    settings.rts_handshake = false;
    settings.dtr_handshake = false;
    settings.hang_up_on_close = true;
    ptt.ptt_handle->WriteSettings(settings);
  }
  ptt.ptt_handle->ClearErrors();
  SetPtt(ptt, 0);
  return 1;
}

}  // namespace

int32_t OpenPttAddress(PttKeying& ptt, const PttAddress& address) {
  ClosePttPort(ptt);
  if (address.rig) return OpenRig(ptt, *address.rig);
  return OpenSerial(ptt, address.device);
}

int32_t OpenPttPort(PttKeying& ptt, const std::string& name) {
  ClosePttPort(ptt);
  if (name == "close") return 1;
  if (name == "COM1:" || name == "COM2:") {
    const PttAddress address = PortAddress(ptt.port_names, name == "COM1:" ? 1 : 2);
    if (address.rig) return OpenRig(ptt, *address.rig);
  }
  return OpenSerial(ptt, PttDevice(ptt.port_names, name));
}

namespace {

std::string RigLabel(const PttKeying& ptt) {
  const platform::RigAddress& rig = *ptt.last_rig;
  if (rig.model == platform::kRigctldModel) return "rigctld at " + rig.device;
  std::string label = (ptt.rig_name.empty() ? "rig" : ptt.rig_name) + " (Hamlib model " +
                      std::to_string(rig.model) + ")";
  if (!rig.device.empty()) label += " on " + rig.device;
  if (rig.baud > 0) label += " at " + std::to_string(rig.baud) + " baud";
  return label;
}

}  // namespace

std::string PttPortLabel(const PttKeying& ptt, const std::string& name) {
  std::string label = name;
  if (!label.empty() && label.back() == ':') label.pop_back();  // "COM1:" is COM1
  if (ptt.last_rig) {
    const std::string rig = RigLabel(ptt);
    return name == "COM1:" || name == "COM2:" ? label + " (" + rig + ")" : rig;
  }
  if (name != "COM1:" && name != "COM2:") return ptt.last_device;
  return label + " (" + ptt.last_device + ")";
}

std::string PttLineFailure(const PttKeying& ptt, const std::string& name, bool on) {
  if (ptt.last_rig)
    return "the PTT rig " + PttPortLabel(ptt, name) +
           (!on                 ? " did not release"
            : ptt.rig_unanswered ? " did not confirm the key (it may be keyed)"
                                 : " refused to key") +
           ": " + ptt.rig_error;
  return std::string("RTS and DTR could not be ") + (on ? "raised" : "dropped") + " on " +
         PttPortLabel(ptt, name) + " (a device without modem lines?)";
}

std::string PttOpenFailure(const PttKeying& ptt, const std::string& name) {
  if (ptt.last_rig) {
    std::string text = "cannot open the PTT rig " + PttPortLabel(ptt, name) + ": " + ptt.rig_error;
    if (ptt.last_rig->model == platform::kRigctldModel) text += " (is rigctld running there?)";
    return text;
  }
  const std::string where = "cannot open the PTT port " + PttPortLabel(ptt, name);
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

}  // namespace morvane
