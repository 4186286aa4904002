#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "common/app_state.h"
#include "common/tx_frame.h"
#include "video/tx_frame_handover.h"

namespace morvane {

// The camera frame as the capture system hands it over: only the address
// and the buffer length are used.
struct VideoHeader {
  const uint8_t* lpData = nullptr;
  uint32_t dwBufferLength = 0;
};

inline constexpr uint32_t kCaptureFrameBytes = 160 * 120 * 3;
inline constexpr const char* kWrongSizeCaption = "Set Capture to 160 * 120, 24bit color";

struct FrameGrabber {
  TxFrame work;               // the reduction is built here ...
  TxFrameHandover tx_frame;   // ... and handed to the writer thread whole
  // Drawn in a corner of each frame after the reduction when not empty
  // (see StampCallsign).
  std::string callsign_stamp;
  // Sets the main window's caption; empty, it does nothing.
  std::function<void(WindowHandle window, const char* text)> set_caption;
};

// The capture window's frame callback. 0 before the main window exists, else 1.
int32_t OnVideoFrame(FrameGrabber& grabber, const AppState& app, WindowHandle capture_window,
                     const VideoHeader& header);

}  // namespace morvane
