#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/app_state.h"

namespace morvane::platform {

// Drivers are numbered 0..3; a system lists no more.
inline constexpr int kDriverCount = 4;

// What a connected capture driver offers.
struct CaptureDriverCaps {
  bool fHasOverlay = false;
  bool fHasDlgVideoFormat = false;
  bool fHasDlgVideoSource = false;
  bool fHasDlgVideoDisplay = false;
};

// What the capture window reports of itself.
struct CaptureStatus {
  uint32_t uiImageWidth = 0;
  uint32_t uiImageHeight = 0;
  bool fLiveWindow = false;     // preview on
  bool fOverlayWindow = false;  // overlay on
};

// Each previewed frame: the address and length of its bytes, on the
// user-interface thread.
using FrameCallback = std::function<void(const uint8_t* data, uint32_t length)>;

// The capture window in the main window's left pane. Destroying it destroys
// the window; it sends no disconnect first.
class CaptureWindow {
 public:
  virtual ~CaptureWindow() = default;
  // An empty callback removes it.
  virtual void SetFrameCallback(FrameCallback callback) = 0;
  virtual void ClearVideoStreamCallback() = 0;
  // True when driver `index` (0..3) connected.
  virtual bool DriverConnect(int index) = 0;
  virtual CaptureDriverCaps DriverGetCaps() = 0;
  virtual CaptureStatus GetStatus() = 0;
  // Modal; the format dialog says whether the user confirmed it.
  virtual bool DlgVideoFormat() = 0;
  virtual void DlgVideoSource() = 0;
  virtual void DlgVideoDisplay() = 0;
  virtual void SetPreview(bool on) = 0;
  virtual void SetOverlay(bool on) = 0;
  virtual void SetPreviewRate(int period_ms) = 0;
  // Position and size in the main window's client area.
  virtual void Move(int x, int y, int width, int height) = 0;
  virtual void Resize(int width, int height) = 0;
};

// The installed capture drivers and the window that shows them.
class CaptureSystem {
 public:
  virtual ~CaptureSystem() = default;
  // The name of the driver at `index` (0..3), or nothing when none is there.
  virtual std::optional<std::string> DriverDescription(int index) = 0;
  // A capture window at 0, 0 with 320 x 240 in `parent`, or nullptr.
  virtual std::unique_ptr<CaptureWindow> CreateCaptureWindow(WindowHandle parent) = 0;
};

}  // namespace morvane::platform
