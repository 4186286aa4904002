#pragma once
#include <string>

#include <cstdint>

#include "common/app_state.h"
#include "frontend/options.h"
#include "video/frame_grabber.h"

namespace morvane::cli {

// A picture file as the camera frame the grabber takes: the grabber's
// TxFrame then holds its 80 x 60 gray reduction. Sets `app` as the
// transmitter has it while sending, with the test pattern as given.
// Throws platform::FileError for a picture that cannot be read.
// --cw-id CALL with its --cw-wpm and --cw-tone; an empty call when not given.
// Throws UsageError for a call with no Morse sign or a value out of range.
struct CwIdOption {
  std::string call;
  int32_t wpm = 20;
  int32_t tone_hz = 1500;
};
CwIdOption CwIdOptionFrom(const frontend::ParsedOptions& parsed);

void LoadTxPicture(const std::string& picture, bool test_pattern, FrameGrabber& grabber,
                   AppState& app);

}  // namespace morvane::cli
