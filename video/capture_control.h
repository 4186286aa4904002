#pragma once
#include <cstdint>
#include <memory>

#include "common/app_state.h"
#include "platform/menu.h"
#include "platform/video_capture.h"

namespace morvane {

inline constexpr uint32_t kPreviewItem = 131;
inline constexpr uint32_t kOverlayItem = 132;
inline constexpr uint32_t kVideoFormatItem = 134;
inline constexpr uint32_t kVideoSourceItem = 135;
inline constexpr uint32_t kVideoDisplayItem = 136;
inline constexpr uint32_t kFirstDriverItem = 150;
inline constexpr int kSettingsPopup = 1;  // "Установки"
inline constexpr int kPreviewPeriodMs = 200;

// The live preview in the left pane and the driver chosen for it.
struct CaptureControl {
  platform::CaptureSystem* system = nullptr;
  std::unique_ptr<platform::CaptureWindow> window;  // AppState::capture_window
  platform::CaptureDriverCaps driver_caps;          // as of the last refresh
  platform::CaptureStatus capture_status;           // as of the last query
};

// Creates the capture window, installs the frame callback, lists the drivers
// in the menu, connects the first one found, places and refreshes.
void SetUpCapture(CaptureControl& cap, AppState& app, platform::Menu& menu,
                  platform::FrameCallback on_frame);
void PlaceCaptureWindow(CaptureControl& cap);
void RefreshCaptureWindow(CaptureControl& cap, AppState& app, platform::Menu& menu,
                          uint16_t index);
void QueryCaptureStatus(CaptureControl& cap);
// Removes the callbacks and destroys the capture window.
void TearDownCapture(CaptureControl& cap, AppState& app);
void TogglePreview(CaptureControl& cap);
void ToggleOverlay(CaptureControl& cap);
void ShowVideoFormatDialog(CaptureControl& cap);
void ShowVideoSourceDialog(CaptureControl& cap);
void ShowVideoDisplayDialog(CaptureControl& cap);
void SelectCaptureDriver(CaptureControl& cap, AppState& app, platform::Menu& menu, uint16_t k);

}  // namespace morvane
