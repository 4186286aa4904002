/*
 * Runs the live camera preview and the menu items that go with it. SetUpCapture creates the window
 * and lists the drivers; RefreshCaptureWindow then reads the driver's abilities and image size,
 * enables the matching menu items and starts the preview. The toggles and dialogs work on that
 * window and on the abilities and status kept in CaptureControl. Without a window, the steps that
 * need one are left out.
 */
#include "video/capture_control.h"

#include <string>

namespace morvane {
namespace {

constexpr int kPaneX = 10;
constexpr int kPaneY = 10;
constexpr int kPaneWidth = 160;
constexpr int kPaneHeight = 120;

}  // namespace

void SetUpCapture(CaptureControl& cap, AppState& app, platform::Menu& menu,
                  platform::FrameCallback on_frame) {
  cap.window = cap.system ? cap.system->CreateCaptureWindow(app.main_window) : nullptr;
  app.capture_window = cap.window.get();
  if (cap.window) cap.window->SetFrameCallback(std::move(on_frame));

  bool first = true;
  for (int index = 0; index < platform::kDriverCount; ++index) {
    const auto name = cap.system ? cap.system->DriverDescription(index) : std::nullopt;
    if (!name) continue;
    // The item number follows the driver's index, not its place in the list: driver 3 is item 153
    // even when index 2 is empty. The check marks set elsewhere count on this.
    const uint32_t item = kFirstDriverItem + static_cast<uint32_t>(index);
    menu.AppendItem(kSettingsPopup, item, "&" + std::to_string(index) + " " + *name);
    // Only the first driver found is offered the connection.
    if (first && cap.window && cap.window->DriverConnect(index)) {
      menu.CheckItem(item, true);
      app.driver_index = static_cast<uint16_t>(index);
    }
    first = false;
  }
  menu.Redraw();
  PlaceCaptureWindow(cap);
  RefreshCaptureWindow(cap, app, menu, app.driver_index);
}

void PlaceCaptureWindow(CaptureControl& cap) {
  if (cap.window) cap.window->Move(kPaneX, kPaneY, kPaneWidth, kPaneHeight);
}

void RefreshCaptureWindow(CaptureControl& cap, AppState& /*app*/, platform::Menu& menu,
                          uint16_t index) {
  // Has to follow DriverConnect, as the abilities belong to the driver connected at the time;
  // without a window the old ones stay.
  if (cap.window) cap.driver_caps = cap.window->DriverGetCaps();
  menu.EnableItem(kOverlayItem, cap.driver_caps.fHasOverlay);
  menu.EnableItem(kVideoFormatItem, cap.driver_caps.fHasDlgVideoFormat);
  menu.EnableItem(kVideoSourceItem, cap.driver_caps.fHasDlgVideoSource);
  menu.EnableItem(kVideoDisplayItem, cap.driver_caps.fHasDlgVideoDisplay);
  if (cap.window) {
    cap.capture_status = cap.window->GetStatus();
    // Sized to the driver's image until the next placement.
    cap.window->Resize(static_cast<int>(cap.capture_status.uiImageWidth),
                       static_cast<int>(cap.capture_status.uiImageHeight));
    cap.window->SetPreviewRate(kPreviewPeriodMs);
    cap.window->SetPreview(true);
  }
  // Checked whether or not that driver connected.
  menu.CheckItem(kFirstDriverItem + index, true);
}

void QueryCaptureStatus(CaptureControl& cap) {
  if (cap.window) cap.capture_status = cap.window->GetStatus();
}

void TearDownCapture(CaptureControl& cap, AppState& app) {
  if (cap.window) {
    // The callbacks go first, so that no frame reaches them while the window is being destroyed.
    cap.window->SetFrameCallback(nullptr);
    cap.window->ClearVideoStreamCallback();
  }
  cap.window.reset();
  app.capture_window = nullptr;
}

void TogglePreview(CaptureControl& cap) {
  // RefreshCaptureWindow reads the status before it switches the preview on, so the stored
  // fLiveWindow can be out of date and is read anew here.
  QueryCaptureStatus(cap);
  if (cap.window) cap.window->SetPreview(!cap.capture_status.fLiveWindow);
}

void ToggleOverlay(CaptureControl& cap) {
  QueryCaptureStatus(cap);
  if (cap.window) cap.window->SetOverlay(!cap.capture_status.fOverlayWindow);
}

void ShowVideoFormatDialog(CaptureControl& cap) {
  if (!cap.driver_caps.fHasDlgVideoFormat || !cap.window) return;
  if (!cap.window->DlgVideoFormat()) return;
  // The new format may have another image size, so the stored status is renewed before the resize;
  // the placement after it returns the window to 160 x 120.
  QueryCaptureStatus(cap);
  cap.window->Resize(static_cast<int>(cap.capture_status.uiImageWidth),
                     static_cast<int>(cap.capture_status.uiImageHeight));
  PlaceCaptureWindow(cap);
}

void ShowVideoSourceDialog(CaptureControl& cap) {
  if (cap.driver_caps.fHasDlgVideoSource && cap.window) cap.window->DlgVideoSource();
}

void ShowVideoDisplayDialog(CaptureControl& cap) {
  if (cap.driver_caps.fHasDlgVideoDisplay && cap.window) cap.window->DlgVideoDisplay();
}

void SelectCaptureDriver(CaptureControl& cap, AppState& app, platform::Menu& menu, uint16_t k) {
  if (k == app.driver_index) return;  // no reconnect, the check mark stays
  // Going from driver 0 to 2 unchecks the items from 150 up here, and RefreshCaptureWindow then
  // checks 152.
  for (int index = 0; index < platform::kDriverCount; ++index)
    menu.CheckItem(kFirstDriverItem + static_cast<uint32_t>(index), false);
  app.driver_index = k;
  if (cap.window) cap.window->DriverConnect(k);
  menu.Redraw();
  RefreshCaptureWindow(cap, app, menu, k);
  // The refresh has resized the window to the driver's image, so it is put back into the pane
  // last.
  PlaceCaptureWindow(cap);
}

}  // namespace morvane
