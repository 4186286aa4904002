/*
 * Turns the command line's options for the sent picture into grabber settings and feeds a picture
 * file to the grabber as if a camera had delivered it. UsePictureTextOptions has to run before
 * LoadTxPicture, because the one frame is handed over with whatever text, call sign and corner the
 * grabber holds then. The Morse identification is read separately and touches no grabber.
 */
#include "cli/tx_picture.h"

#include <vector>

#include "cli/frontend_names.h"
#include "frontend/errors.h"
#include "platform/files/picture_file.h"
#include "tx/cw_id.h"

namespace morvane::cli {

std::vector<OptionDef> PictureTextOptions() {
  return {
      {"--picture-text", "", "TEMPLATE", "a line of text on the sent picture (%call, %time, %date)"},
      {"--picture-corner", "", "CORNER", "its corner: lower-left (default), lower-right, upper-left, upper-right"},
      {"--callsign", "", "CALL", "the call sign for %call (default N0CALL)"},
  };
}

void UsePictureTextOptions(const ParsedOptions& parsed, FrameGrabber& grabber) {
  grabber.picture_text = parsed.Value("--picture-text").value_or("");
  grabber.text_callsign = parsed.Value("--callsign").value_or("N0CALL");
  // Without the option the && stops early and the grabber keeps the corner it already had.
  if (const auto corner = parsed.Value("--picture-corner"); corner && !CornerNamed(*corner, grabber.text_corner))
    throw UsageError("--picture-corner: '" + *corner +
                     "' is not lower-left, lower-right, upper-left or upper-right");
}

CwIdOption CwIdOptionFrom(const ParsedOptions& parsed) {
  CwIdOption cw;
  cw.wpm = static_cast<int32_t>(IntegerOption(parsed, "--cw-wpm", kCwMinWpm, kCwMaxWpm).value_or(kCwDefaultWpm));
  cw.tone_hz = static_cast<int32_t>(
      IntegerOption(parsed, "--cw-tone", kCwMinToneHz, kCwMaxToneHz).value_or(kCwDefaultToneHz));
  cw.call = parsed.Value("--cw-id").value_or("");
  // Has() tells "--cw-id=" from no option at all: both give an empty call, but only the first is
  // an error. One character with a Morse sign is enough to pass.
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
  // The static gives an address that stays valid after the return, since app keeps the pointer.
  app.main_window = &main_window;
  app.transmitting = true;
  app.test_pattern = test_pattern;
  VideoHeader header;
  // The header only borrows the vector's bytes, so camera_frame must live until OnVideoFrame
  // returns.
  header.lpData = camera_frame.data();
  header.dwBufferLength = static_cast<uint32_t>(camera_frame.size());
  OnVideoFrame(grabber, app, nullptr, header);
}

}  // namespace morvane::cli
