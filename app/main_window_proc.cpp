#include "app/main_window_proc.h"

#include "app/command_set.h"
#include "app/dialogs.h"
#include "app/station_steps.h"
#include "frontend/settings_problem.h"
#include "platform/files/settings_store.h"
#include "rx/level_meter.h"

namespace morvane {
namespace {

// The station window's status line says what the capture waits for, and
// is cleared once it is no longer waited for.
void ShowSoundStatus(Program& p) {
  if (p.station_window) p.station_window->StatusLine(SoundStatus(p));
}

// A device that vanished under a running transmitter or receiver. Told
// in notices that wait for nobody: the tick goes on, and with it the
// retry of the input.
void WatchStreams(Program& p) {
  if (p.app.transmitting && p.streamer.output_stopped) {
    SwitchTransmitterOff(p);
    p.shell->NoticeBox(OutputStoppedMessage(p), kErrorCaption);
    p.output_notice = OutputStoppedMessage(p);
  }
  if (p.app.transmitting && !p.output_notice.empty()) {
    p.shell->EndNoticeBox(p.output_notice);  // the output works again
    p.output_notice.clear();
  }
  if (p.app.receiver_running && p.reader.capture_stopped) {
    StopReceiver(p.reader);
    p.app.receiver_running = false;  // "RX" off and on again retries at once
    p.waiting_for_input = true;
    p.ticks_waited = 0;
    StationReceiverStopped(p);
    ShowSoundStatus(p);
    p.input_notice = CaptureStoppedMessage(p);
    StationInputWaited(p.station_core, p.input_notice);
    p.shell->NoticeBox(p.input_notice, kErrorCaption);
  }
}

void EndInputNotice(Program& p) {
  if (p.input_notice.empty()) return;
  p.shell->EndNoticeBox(p.input_notice);
  p.input_notice.clear();
}

// The capture tried again in the background; the receiver keeps its state
// and settings, so the picture goes on where it was.
void RetryInput(Program& p) {
  if (!p.waiting_for_input) return;
  if (!p.app.receive_on || p.app.receiver_running) {
    p.waiting_for_input = false;
    StationInputBack(p.station_core);
    EndInputNotice(p);
    ShowSoundStatus(p);
    return;
  }
  if (++p.ticks_waited < kInputRetryTicks) return;
  p.ticks_waited = 0;
  if (StartReceiver(p.reader, p.open_input) != 0) return;
  p.app.receiver_running = true;
  p.waiting_for_input = false;
  StationInputBack(p.station_core);
  EndInputNotice(p);
  ShowSoundStatus(p);
  p.shell->Note("the sound input is back: " + p.input_name);
}

std::string Times(uint32_t n) { return std::to_string(n) + (n == 1 ? " time" : " times"); }

// A tick so late (the machine stalled) that the capture buffer went round
// unread: audio, and so picture, was lost. Worth a line, not a box.
void TellOverruns(Program& p, uint32_t before_poll) {
  if (p.reader.overruns <= before_poll) return;
  p.overruns += p.reader.overruns - before_poll;
  p.shell->Note(OverrunMessage(p));
}

}  // namespace

std::string OutputStoppedMessage(const Program& p) {
  return "the sound output stopped: " + p.output_name;
}

std::string CaptureStoppedMessage(const Program& p) {
  return "the sound input stopped: " + p.input_name;
}

std::string OverrunMessage(const Program& p) {
  return "the receiver fell behind and lost audio from " + p.input_name + " (" + Times(p.overruns) +
         " so far)";
}

std::string SoundStatus(const Program& p) {
  return p.waiting_for_input ? "waiting for " + p.input_name : std::string();
}

std::string OverrunTotal(const Program& p) {
  return "the receiver lost audio " + Times(p.overruns) + " in all";
}

void OnCreate(Program& p, WindowHandle /*window*/) {
  SetUpCapture(p.capture, p.app, *p.menu, [&p](const uint8_t* data, uint32_t length) {
    OnVideoFrame(p.grabber, p.app, p.app.capture_window, VideoHeader{data, length});
  });
  p.rx.hooks().frame_ended = [&p](FrameEndCause cause, int64_t sample) {
    StationFrameEnd(p, cause, sample);
    OnFrameEnd(p);
  };
  p.rx.hooks().line_ended = [&p](int32_t line, int64_t) { StationLineDecided(p.station_core, line); };
  p.shell->SetTimer(kTickMs);
  SetUpStation(p);
  StartReception(p);
  // Read as the file format has it, whatever it holds; what could not be read is said
  // once, since the picture would look wrong for no visible reason.
  const SettingsReport report = platform::LoadSettings(p.rx.settings(), p.settings_path);
  if (SettingsWarrantWarning(report))
    p.shell->Note("warning: " + p.settings_path + ": " + SettingsProblem(report));
}

void OnTimer(Program& p) {
  const uint32_t overruns = p.reader.overruns;
  if (p.app.receiver_running) PollReceiver(p.reader, p.rx);
  p.app.redraw_due = true;
  UpdateLevelMeter(p.rx.peak_tracker(), p.level_meter);
  StationTick(p);
  TellOverruns(p, overruns);
  RetryInput(p);
  WatchStreams(p);
  FinishIdentify(p);
  GoOnWithRigOpen(p);
  WatchRigRelease(p, false);
}

void OnFrameEnd(Program& p) {
  if (!p.app.redraw_due) return;
  if (p.repaint_view) p.repaint_view(p.app.picture_view);
  p.app.redraw_due = false;
}

void OnClose(Program& p) {
  if (p.app.receiver_running) StopReceiver(p.reader);
  p.shell->KillTimer();
  TearDownCapture(p.capture, p.app);
  p.shell->DestroyMainWindow();
}

void OnSettingsMenuShown(Program& p) {
  QueryCaptureStatus(p.capture);
  p.menu->CheckItem(ids::kPreview, p.capture.capture_status.fLiveWindow);
  p.menu->CheckItem(ids::kOverlay, p.capture.capture_status.fOverlayWindow);
}

void OnMoveOrSize(Program& p) { PlaceCaptureWindow(p.capture); }

void OnProcessEnd(Program& p) {
  AbandonRigOpen(p);
  SwitchTransmitterOff(p);
  WatchRigRelease(p, true);
}

}  // namespace morvane
