#pragma once
#include <string>

#include "common/app_state.h"
#include "video/frame_grabber.h"

namespace morvane::cli {

// A picture file as the camera frame the grabber takes: the grabber's
// TxFrame then holds its 80 x 60 gray reduction. Sets `app` as the
// transmitter has it while sending, with the test pattern as given.
// Throws platform::FileError for a picture that cannot be read.
void LoadTxPicture(const std::string& picture, bool test_pattern, FrameGrabber& grabber,
                   AppState& app);

}  // namespace morvane::cli
