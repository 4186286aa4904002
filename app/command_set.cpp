#include "app/command_set.h"

#include "app/dialogs.h"
#include "common/audio_format.h"
#include "app/station_steps.h"
#include "frontend/ptt_port.h"

namespace morvane {
namespace {

// The box's own text, then the reason and the device when the sound layer
// knows them.
std::string WithProblem(const char* text, const std::function<std::string()>& problem) {
  const std::string why = problem ? problem() : std::string();
  return why.empty() ? std::string(text) : std::string(text) + "\n" + why;
}

void EnablePortItems(Program& p, bool enabled) {
  for (uint32_t id : {ids::kPortCom1, ids::kPortCom2, ids::kPortNone})
    p.menu->EnableItem(id, enabled);
}

const char* PortName(int32_t ptt_port) {
  return ptt_port == 1 ? "COM1:" : ptt_port == 2 ? "COM2:" : nullptr;
}

// Why keying failed as the window says it: in its words where the desktop
// gave them, else the English of standard error.
std::string PttWords(const Program& p, const PttReason& reason) {
  return p.ptt_words ? p.ptt_words(reason) : PttReasonText(reason);
}

// The "error" box of a keying failure: the English on standard error, the
// window's words in the box.
void PttBox(Program& p, const PttReason& reason) {
  p.shell->WordedBox(PttReasonText(reason), PttWords(p, reason), kErrorCaption);
}

// A keying failure that needs no box: the English note on standard error,
// the window's words on the station window's status line.
void PttNote(Program& p, const PttReason& reason) {
  p.shell->Note(PttReasonText(reason));
  if (p.station_window) p.station_window->StatusLine(PttWords(p, reason));
}

// The ring's first lap is silence: the first frame sounds one lap after
// the start, and the radio is keyed right after the start. So the delay
// from keying to the first audio that the station settings allow is always
// there, with a rig's whole answer time (1 s) to spare.
static_assert(kRingBytes * 1000 / kSampleRate >= kMaxPttDelayMs + 1000);

// The start once the rig (if any) is open: the sound, then the keying.
void StartTransmitterWithPort(Program& p, const char* port, bool rig) {
  // A transmitter without sound would key a dead carrier that nothing
  // releases: when it fails no port is opened or keyed, and the port
  // items stay choosable.
  if (StartTransmitter(p.streamer, p.open_output, p.modulator, p.grabber, p.app) != 1) {
    if (rig) OpenPttPort(p.ptt, "close");
    p.menu->CheckItem(ids::kTransmit, false);
    p.shell->MessageBox(WithProblem(kTransmitterFailed, p.output_problem), kErrorCaption);
    return;
  }
  p.app.transmitting = true;
  const bool port_opened = !port || rig || OpenPttPort(p.ptt, port) == 1;
  // Keyed anew: the lamp follows this keying.
  if (port && port_opened) p.unconfirmed_address.clear();
  EnablePortItems(p, false);
  SetPtt(p.ptt, 1);
  if (rig && p.ptt.line_change_failed) {
    // Not confirmed, it may be keyed all the same: released first.
    const PttReason refused = PttLineReason(p.ptt, port, true);
    SwitchTransmitterOff(p);
    PttBox(p, refused);
    return;
  }
  p.menu->CheckItem(ids::kTransmit, true);
  // The transmitter runs unkeyed, as before; now the user knows why.
  if (!port_opened) PttBox(p, PttOpenReason(p.ptt, port));
}

// A rig that never answers holds its open 3 s: on a thread of its own,
// the window and the receiver go on meanwhile.
void OpenRigOffThread(Program& p, const char* port) {
  auto opening = std::make_shared<RigOpening>();
  opening->address = *PortAddress(p.ptt.port_names, port[3] == '2' ? 2 : 1).rig;
  opening->port = port;
  p.rig_opening = opening;
  EnablePortItems(p, false);
  p.menu->CheckItem(ids::kTransmit, false);
  platform::Rigs* rigs = p.ptt.rigs;
  p.rig_open_thread.thread = std::thread([opening, rigs, release = p.rig_release] {
    // The last release first: a late one must not unkey this transmission.
    if (release) {
      std::unique_lock lock(release->mutex);
      release->released.wait(lock, [&] { return release->done; });
    }
    platform::RigOpenResult result;
    if (rigs) {
      result = rigs->Open(opening->address);
    } else {
      result.why.trouble = platform::RigTrouble::no_cat;
      result.reason = platform::RigWhyText(result.why);
    }
    std::lock_guard lock(opening->mutex);
    opening->result = std::move(result);
    opening->done = true;
  });
}

void SwitchTransmitterOn(Program& p) {
  // "TX" again while the rig opens: the start is dropped.
  if (p.rig_opening) {
    p.rig_opening->cancelled = true;
    p.menu->CheckItem(ids::kTransmit, false);
    return;
  }
  const char* port = PortName(p.app.ptt_port);
  // A rig keyed by CAT must answer before anything is sent: one that
  // cannot be opened keeps the transmitter off.
  const bool rig = port && PttNameIsRig(p.ptt.port_names, port);
  if (rig && p.open_rigs_off_thread) {
    OpenRigOffThread(p, port);
    return;
  }
  if (rig && OpenPttPort(p.ptt, port) == 0) {
    p.menu->CheckItem(ids::kTransmit, false);
    PttBox(p, PttOpenReason(p.ptt, port));
    return;
  }
  StartTransmitterWithPort(p, port, rig);
}

void ChoosePort(Program& p, int32_t port) {
  p.unconfirmed_address.clear();  // the lamp no longer says "may be on air"
  SetPtt(p.ptt, 0);
  OpenPttPort(p.ptt, "close");
  p.app.ptt_port = port;
  p.menu->CheckItem(ids::kPortCom1, port == 1);
  p.menu->CheckItem(ids::kPortCom2, port == 2);
  p.menu->CheckItem(ids::kPortNone, port == 0);
}

void SwitchReceiver(Program& p) {
  if (p.app.receive_on) {
    p.menu->CheckItem(ids::kReceive, false);
    p.app.receive_on = false;
    if (p.app.receiver_running) StopReceiver(p.reader);
    p.app.receiver_running = false;
    StationReceiverStopped(p);
    return;
  }
  p.menu->CheckItem(ids::kReceive, true);
  p.app.receive_on = true;
  StartReception(p);
}

void SwitchTestPattern(Program& p) {
  const bool was = p.app.test_pattern.load();
  p.menu->CheckItem(ids::kTestPattern, !was);
  p.app.test_pattern = !was;
}

}  // namespace

void StartReception(Program& p) {
  p.app.receiver_running = StartReceiver(p.reader, p.open_input) == 0;
  if (!p.app.receiver_running)
    p.shell->MessageBox(WithProblem(kReceiverFailed, p.input_problem), kErrorCaption);
}

void GoOnWithRigOpen(Program& p) {
  if (!p.rig_opening) return;
  std::shared_ptr<RigOpening> opening = p.rig_opening;
  {
    std::lock_guard lock(opening->mutex);
    if (!opening->done) return;
  }
  p.rig_open_thread.Join();
  p.rig_opening.reset();
  EnablePortItems(p, true);
  // Dropped (the rig closed unkeyed) when "TX" was chosen again meanwhile,
  // or when the port chosen is no longer the one opened.
  const char* port = PortName(p.app.ptt_port);
  if (opening->cancelled || !port || opening->port != port) return;
  if (TakeOpenedRig(p.ptt, opening->address, std::move(opening->result)) == 0) {
    p.menu->CheckItem(ids::kTransmit, false);
    PttBox(p, PttOpenReason(p.ptt, port));
    return;
  }
  StartTransmitterWithPort(p, port, true);
}

void AbandonRigOpen(Program& p) {
  if (!p.rig_opening) return;
  p.rig_opening->cancelled = true;
  p.abandon_rig_open = true;
  p.rig_open_thread.Join();
  p.abandon_rig_open = false;
  GoOnWithRigOpen(p);
}

void WatchRigRelease(Program& p, bool wait) {
  if (!p.rig_release) return;
  std::shared_ptr<RigRelease> release = p.rig_release;
  {
    std::lock_guard lock(release->mutex);
    if (!release->done && !wait) return;
  }
  p.rig_release_thread.Join();
  p.rig_release.reset();
  // Tried on a new connection within its bound, then left, and the user told.
  if (!release->result.ok) {
    p.release_unconfirmed = true;
    p.unconfirmed_address = release->address;
    release->failure.reason = release->result.reason;
    release->failure.rig_why = release->result.why;
    PttNote(p, release->failure);
  } else {
    p.unconfirmed_address.clear();  // the rig says it is released
  }
}

namespace {

// The rig released and closed on a thread of its own.
void ReleaseRigOffThread(Program& p) {
  WatchRigRelease(p, true);  // one at a time
  auto release = std::make_shared<RigRelease>();
  release->failure.trouble = PttTrouble::rig_not_released;
  release->failure.label = PttLabelOf(p.ptt, PortName(p.app.ptt_port));
  if (p.ptt.last_rig) release->address = frontend::PttAddressText({"", p.ptt.last_rig});
  release->rig = std::move(p.ptt.rig);
  p.rig_release = release;
  p.rig_release_thread.thread = std::thread([release] {
    platform::RigResult result = release->rig->SetPtt(false);
    release->rig.reset();
    std::lock_guard lock(release->mutex);
    release->result = std::move(result);
    release->done = true;
    release->released.notify_all();
  });
}

}  // namespace

void SwitchTransmitterOffIdentified(Program& p) {
  if (!p.app.transmitting) return;
  // "TX" again while the call sign goes out releases at once.
  int32_t ms = 0;
  if (p.identifying || !p.station_in_use.cw_id || p.streamer.output_stopped ||
      !BeginIdentify(p.streamer, p.callsign, p.station_in_use.cw_wpm, p.station_in_use.cw_tone_hz, &ms)) {
    SwitchTransmitterOff(p);
    return;
  }
  p.identifying = true;
  // The frame being queued plays first; past the bound the radio is released
  // however the output behaves.
  p.identify_ticks_left = (ms + 3000) / kTickMs + 1;
}

void FinishIdentify(Program& p) {
  if (!p.identifying) return;
  const int32_t left = IdentifyRemainingMs(p.streamer);
  if (left >= 0 && left <= kTickMs + 100) {
    WaitForIdentify(p.streamer, left + 100);
    SwitchTransmitterOff(p);
  } else if (--p.identify_ticks_left <= 0 || p.streamer.output_stopped) {
    SwitchTransmitterOff(p);
  }
}

void SwitchTransmitterOff(Program& p) {
  if (!p.app.transmitting) return;
  p.identifying = false;
  if (p.ptt.rig && p.open_rigs_off_thread) {
    ReleaseRigOffThread(p);
  } else {
    SetPtt(p.ptt, 0);
    // A rig that does not release in time is tried on a new connection
    // within its bound, then left, and the user told.
    if (p.ptt.rig && p.ptt.line_change_failed) {
      p.release_unconfirmed = true;
      if (p.ptt.last_rig) p.unconfirmed_address = frontend::PttAddressText({"", p.ptt.last_rig});
      PttNote(p, PttLineReason(p.ptt, PortName(p.app.ptt_port), false));
    }
  }
  StopTransmitter(p.streamer);
  OpenPttPort(p.ptt, "close");
  p.app.transmitting = false;
  EnablePortItems(p, true);
  p.menu->CheckItem(ids::kTransmit, false);
}

int32_t OnCommand(Program& p, uintptr_t wparam, intptr_t /*lparam*/) {
  switch (wparam) {
    case ids::kExit:
      p.shell->DestroyMainWindow();
      break;
    case ids::kPreview:
      TogglePreview(p.capture);
      break;
    case ids::kOverlay:
      ToggleOverlay(p.capture);
      break;
    case ids::kVideoFormat:
      ShowVideoFormatDialog(p.capture);
      break;
    case ids::kVideoSource:
      ShowVideoSourceDialog(p.capture);
      break;
    case ids::kVideoDisplay:
      ShowVideoDisplayDialog(p.capture);
      break;
    case ids::kStationSettings:
      if (p.show_station_settings) p.show_station_settings();
      break;
    case ids::kTransmit:
      // Each way ends with the mark set from `transmitting`.
      if (p.app.transmitting)
        SwitchTransmitterOffIdentified(p);
      else
        SwitchTransmitterOn(p);
      break;
    case ids::kFirstDriver:
    case ids::kFirstDriver + 1:
    case ids::kFirstDriver + 2:
    case ids::kLastDriver:
      SelectCaptureDriver(p.capture, p.app, *p.menu,
                          static_cast<uint16_t>(wparam - ids::kFirstDriver));
      break;
    case ids::kAbout:
      p.shell->DialogBox(ids::kAboutDialog);
      break;
    case ids::kPortCom1:
      ChoosePort(p, 1);
      break;
    case ids::kPortCom2:
      ChoosePort(p, 2);
      break;
    case ids::kPortNone:
      ChoosePort(p, 0);
      break;
    case ids::kReceive:
      SwitchReceiver(p);
      break;
    case ids::kTestPattern:
      SwitchTestPattern(p);
      break;
    case ids::kTuning:
      p.shell->DialogBox(ids::kTuningDialog);
      break;
    case ids::kPanel:
      p.shell->DialogBox(ids::kPanelDialog);
      break;
    case ids::kStationWindow:
      if (p.station_window) p.station_window->ShowStationWindow();
      break;
    case ids::kSaveSnapshot:
      SaveSnapshot(p);
      break;
    case ids::kAutosave:
      SwitchAutosave(p);
      break;
    case ids::kOpenPictures:
      OpenPicturesFolder(p);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace morvane
