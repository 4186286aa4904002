#include "tx/ptt_keying.h"

#include <cerrno>
#include <utility>

namespace morvane {

std::string PttDevice(const PttPortNames& names, const std::string& name) {
  if (name == "COM1:") return names.com1;
  if (name == "COM2:") return names.com2;
  return name;
}

void ClosePttPort(PttKeying& ptt) {
  if (ptt.ptt_handle) ptt.ptt_handle->Close();
  ptt.ptt_handle.reset();
}

void SetPtt(PttKeying& ptt, int32_t on) {
  ptt.line_change_failed = false;
  if (!ptt.ptt_handle) return;
  const bool rts = ptt.ptt_handle->SetRts(on != 0);
  const bool dtr = ptt.ptt_handle->SetDtr(on != 0);
  ptt.line_change_failed = !rts || !dtr;
}

int32_t OpenPttPort(PttKeying& ptt, const std::string& name) {
  ClosePttPort(ptt);
  if (name == "close") return 1;

  ptt.last_device = PttDevice(ptt.port_names, name);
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

}  // namespace morvane
