#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "common/app_state.h"
#include "common/tx_frame.h"
#include "video/picture_text.h"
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
  // The text on the sent picture: a template (see ExpandPictureText) drawn
  // in its corner of each frame after the reduction when not empty.
  std::string picture_text;
  TextCorner text_corner = TextCorner::lower_left;
  std::string text_callsign;  // for %call
  std::function<std::time_t()> utc_now = [] { return std::time(nullptr); };
  // Where a lower corner's text ends: the rows from here down are the
  // source's own text (the test card's clock). Empty: the last row.
  std::function<int()> clear_from_row;
  // Sets the main window's caption; empty, it does nothing.
  std::function<void(WindowHandle window, const char* text)> set_caption;
};

// The text on the picture now, expanded; empty when there is none.
std::string PictureTextNow(const FrameGrabber& grabber);
int ClearFromRow(const FrameGrabber& grabber);

// The capture window's frame callback. 0 before the main window exists, else 1.
int32_t OnVideoFrame(FrameGrabber& grabber, const AppState& app, WindowHandle capture_window,
                     const VideoHeader& header);

}  // namespace morvane
