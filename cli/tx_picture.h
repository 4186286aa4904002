#pragma once
#include <string>

#include <cstdint>
#include <vector>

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

// --picture-text TEMPLATE, --picture-corner CORNER and --callsign CALL (for
// %call) into the grabber, before the picture is loaded. Throws UsageError
// for a corner that is not one of the four.
void UsePictureTextOptions(const frontend::ParsedOptions& parsed, FrameGrabber& grabber);
// The options above, for a command's list.
std::vector<frontend::OptionDef> PictureTextOptions();
inline constexpr const char* kPictureTextHelp =
    "--picture-text TEMPLATE draws a line on the sent picture: %call the call sign\n"
    "(--callsign, default N0CALL), %time the UTC time HH:MM and %date the UTC date\n"
    "when the picture is read, %% a percent sign, anything else as written; in\n"
    "the --picture-corner given: lower-left (default), lower-right, upper-left or\n"
    "upper-right.\n";

}  // namespace morvane::cli
