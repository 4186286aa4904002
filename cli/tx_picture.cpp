#include "cli/tx_picture.h"

#include <vector>

#include "cli/frontend_names.h"
#include "frontend/errors.h"
#include "platform/files/picture_file.h"
#include "tx/cw_id.h"

namespace morvane::cli {

CwIdOption CwIdOptionFrom(const ParsedOptions& parsed) {
  CwIdOption cw;
  cw.wpm = static_cast<int32_t>(IntegerOption(parsed, "--cw-wpm", kCwMinWpm, kCwMaxWpm).value_or(kCwDefaultWpm));
  cw.tone_hz = static_cast<int32_t>(
      IntegerOption(parsed, "--cw-tone", kCwMinToneHz, kCwMaxToneHz).value_or(kCwDefaultToneHz));
  cw.call = parsed.Value("--cw-id").value_or("");
  if (parsed.Has("--cw-id")) {
    bool sign = false;
    for (char c : cw.call) sign = sign || !MorseOf(c).empty();
    if (!sign) throw UsageError("--cw-id: '" + cw.call + "' has no letter or digit to send in Morse");
  }
  return cw;
}

void LoadTxPicture(const std::string& picture, bool test_pattern, FrameGrabber& grabber,
                   AppState& app) {
  std::vector<uint8_t> camera_frame =
      platform::ReadPictureBottomUp(picture, 160, 120,  // the size the grabber takes
                                    platform::PictureSource::file_or_stream);
  // The grabber takes frames only once there is a main window.
  static int main_window = 0;
  app.main_window = &main_window;
  app.transmitting = true;
  app.test_pattern = test_pattern;
  VideoHeader header;
  header.lpData = camera_frame.data();
  header.dwBufferLength = static_cast<uint32_t>(camera_frame.size());
  OnVideoFrame(grabber, app, nullptr, header);
}

}  // namespace morvane::cli
