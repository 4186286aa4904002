#include "video/frame_grabber.h"

#include "video/callsign_stamp.h"

namespace morvane {

namespace {

constexpr int kSourceWidth = 160;
constexpr int kSourceRows = 120;
constexpr int kSourceRowBytes = kSourceWidth * 3;

// Equal weights, so the order of blue, green and red does not matter.
inline int Gray(const uint8_t* data, int x, int memory_row) {
  const uint8_t* p = data + memory_row * kSourceRowBytes + x * 3;
  return (p[0] + p[1] + p[2]) / 3;
}

}  // namespace

std::string PictureTextNow(const FrameGrabber& grabber) {
  if (grabber.picture_text.empty()) return "";
  return ExpandPictureText(grabber.picture_text, grabber.text_callsign,
                           grabber.utc_now ? grabber.utc_now() : std::time(nullptr));
}

int ClearFromRow(const FrameGrabber& grabber) {
  return grabber.clear_from_row ? grabber.clear_from_row() : kTxRows;
}

int32_t OnVideoFrame(FrameGrabber& grabber, const AppState& app, WindowHandle /*capture_window*/,
                     const VideoHeader& header) {
  if (app.main_window == nullptr) return 0;
  if (header.dwBufferLength != kCaptureFrameBytes) {
    if (grabber.set_caption) grabber.set_caption(app.main_window, kWrongSizeCaption);
    return 1;
  }
  if (!app.transmitting) return 1;
  if (header.lpData == nullptr) return 1;  // a frame without pixels changes nothing

  // Memory rows run from the bottom up: work row 0 comes from memory rows
  // 118 and 119, the top of the picture.
  for (int r = 0; r < kTxRows; ++r) {
    const int lower = kSourceRows - 2 - 2 * r;
    const int upper = lower + 1;
    for (int c = 0; c < kTxColumns; ++c) {
      const int x = 2 * c;
      // Each gray is truncated before the four are averaged.
      const int sum = Gray(header.lpData, x, lower) + Gray(header.lpData, x + 1, lower) +
                      Gray(header.lpData, x, upper) + Gray(header.lpData, x + 1, upper);
      grabber.work.at(r, c) = static_cast<uint8_t>(sum / 4);
    }
  }
  if (!grabber.callsign_stamp.empty()) StampCallsign(grabber.work, grabber.callsign_stamp);
  if (const std::string text = PictureTextNow(grabber); !text.empty())
    StampPictureText(grabber.work, text, grabber.text_corner, ClearFromRow(grabber));
  grabber.tx_frame.Publish(grabber.work);
  return 1;
}

}  // namespace morvane
