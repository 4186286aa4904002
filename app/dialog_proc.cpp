#include "app/dialog_proc.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/command_set.h"
#include "app/dialogs.h"
#include "platform/files/settings_store.h"

namespace morvane {
namespace {

// `value` + `step`, held at the ends of the 32-bit range instead of
// wrapping round to the other end.
int32_t Stepped(int32_t value, int32_t step) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{value} + step,
                                                  std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// "-" raises its value and "+" lowers it, with no limits but those of the
// numbers themselves. The threshold needs no guard: a double step from the
// largest float rounds back to it.
void Tune(ReceiverSettings& s, uintptr_t id) {
  switch (id) {
    case ids::kContrastMinus:
      s.contrast = Stepped(s.contrast, 15);
      break;
    case ids::kContrastPlus:
      s.contrast = Stepped(s.contrast, -15);
      break;
    case ids::kBrightnessMinus:
      s.brightness = Stepped(s.brightness, 5);
      break;
    case ids::kBrightnessPlus:
      s.brightness = Stepped(s.brightness, -5);
      break;
    case ids::kSyncMinus:
      s.sync_threshold = static_cast<float>(static_cast<double>(s.sync_threshold) + 2.0);
      break;
    case ids::kSyncPlus:
      s.sync_threshold = static_cast<float>(static_cast<double>(s.sync_threshold) - 2.0);
      break;
    default:
      break;
  }
}

// Each test reads its flag afresh, after the step before has run.
void PanelSequence(Program& p, uintptr_t id) {
  auto send = [&p](uintptr_t command) { OnCommand(p, command, 0); };
  const AppState& a = p.app;
  switch (id) {
    case ids::kPanelRtx:
      if (!a.transmitting) send(ids::kTransmit);
      if (!a.receive_on) send(ids::kReceive);
      break;
    case ids::kPanelTx:
      if (a.receive_on) send(ids::kReceive);
      if (!a.transmitting) send(ids::kTransmit);
      break;
    case ids::kPanelRx:
      if (a.transmitting) send(ids::kTransmit);
      if (!a.receive_on) send(ids::kReceive);
      break;
    default:
      break;
  }
}

}  // namespace

bool DialogProc(Program& p, platform::Dialog& dialog, uint32_t message, uintptr_t wparam,
                intptr_t /*lparam*/) {
  if (message == kWmInitDialog) return true;  // focus to the first tab stop
  if (message != kWmCommand) return false;
  switch (wparam) {
    case ids::kOk:
      // The dialog closes as it always has; a file not written is said first.
      if (const std::string problem = platform::SaveSettings(p.rx.settings(), p.settings_path);
          !problem.empty())
        p.shell->MessageBox(std::string(kSettingsNotSaved) + "\n" + problem, kErrorCaption);
      dialog.End(1);
      return true;
    case ids::kCancel:
      dialog.End(1);
      return true;
    default:  // each does nothing with a control that is not its own
      Tune(p.rx.settings(), wparam);
      PanelSequence(p, wparam);
      return false;
  }
}

}  // namespace morvane
