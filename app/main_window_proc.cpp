#include "app/main_window_proc.h"

#include "app/command_set.h"
#include "app/dialogs.h"
#include "rx/level_meter.h"

namespace morvane {
namespace {

// A device that vanished under a running transmitter or receiver.
void WatchStreams(Program& p) {
  if (p.app.transmitting && p.streamer.output_stopped) {
    SwitchTransmitterOff(p);
    p.shell->MessageBox(OutputStoppedMessage(p), kErrorCaption);
  }
  if (p.app.receiver_running && p.reader.capture_stopped) {
    StopReceiver(p.reader);
    p.app.receiver_running = false;  // "RX" off and on again retries
    p.shell->MessageBox(CaptureStoppedMessage(p), kErrorCaption);
  }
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

std::string OverrunTotal(const Program& p) {
  return "the receiver lost audio " + Times(p.overruns) + " in all";
}

void OnCreate(Program& p, WindowHandle /*window*/) {
  SetUpCapture(p.capture, p.app, *p.menu, [&p](const uint8_t* data, uint32_t length) {
    OnVideoFrame(p.grabber, p.app, p.app.capture_window, VideoHeader{data, length});
  });
  p.rx.hooks().frame_ended = [&p](FrameEndCause, int64_t) { OnFrameEnd(p); };
  p.shell->SetTimer(kTickMs);
  StartReception(p);
  LoadSettings(p.rx.settings(), p.settings_path);
}

void OnTimer(Program& p) {
  const uint32_t overruns = p.reader.overruns;
  if (p.app.receiver_running) PollReceiver(p.reader, p.rx);
  p.app.redraw_due = true;
  UpdateLevelMeter(p.rx.peak_tracker(), p.level_meter);
  WatchStreams(p);
  TellOverruns(p, overruns);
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

void OnProcessEnd(Program& p) { SwitchTransmitterOff(p); }

}  // namespace morvane
