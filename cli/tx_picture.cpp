#include "cli/tx_picture.h"

#include <vector>

#include "platform/files/picture_file.h"

namespace morvane::cli {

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
