// morvane-cli encode: a picture through the frame grabber and the frame
// modulator into an audio file, as the transmitter would send it.
#include <cstdio>
#include <memory>
#include <vector>

#include "frontend/errors.h"
#include "frontend/options.h"
#include "cli/frontend_names.h"
#include "cli/paths.h"
#include "cli/tx_picture.h"
#include "common/app_state.h"
#include "platform/files/audio_file_writer.h"
#include "tx/cw_id.h"
#include "tx/frame_modulator.h"
#include "video/frame_grabber.h"

namespace morvane::cli {
namespace {

// Renders one picture into a complete audio file. RunEncode settles the options and file names
// first, so a bad command line ends before any output is begun. The picture then goes into a
// FrameGrabber, and one FrameModulator turns the grabber's latest frame into samples as often as
// asked, through a single block buffer that is handed to the writer each time. The Morse call
// sign, if wanted, follows the last frame, and the writer's Commit comes last.
constexpr int64_t kMaxFrames = 100000;  // 20 hours of signal

}  // namespace

// Built once, on the first call, because the shared picture text options are appended at run time;
// being static, it outlives the returned reference.
const CommandDef& EncodeDefinition() {
  static const CommandDef def = [] {
    CommandDef s{
      "encode",
      "PICTURE",
      "Turns a picture into the transmitted audio signal.",
      "PICTURE is any picture Qt reads; one that is not 160 x 120 is scaled to\n"
      "160 x 120 first, ignoring its proportions. It becomes the camera frame the\n"
      "transmitter takes: 80 x 60 gray pixels are sent, 0.718 s a frame.\n"
      "A FIFO (or /dev/stdin on a pipe) is read to its end; a terminal or other\n"
      "device is refused without being opened.\n"
      "AUDIO is written by its name: .wav (8-bit unsigned, 11025 Hz, mono),\n"
      ".raw/.u8 (headerless bytes), .flac .aiff .aif .au .snd .caf .w64 (16-bit),\n"
      ".ogg/.oga (Vorbis), or - (headerless bytes to standard output).\n"
      "An existing AUDIO file is replaced, whole, once the signal is complete.\n"
      "--cw-id CALL appends CALL in Morse after the last frame, as the\n"
      "transmitter sends it when switched off.\n" + std::string(kPictureTextHelp),
      {
          {"--output", "-o", "AUDIO", "the audio file to write (required)"},
          {"--frames", "", "N", "frames to send, 1 to 100000 (default 10)"},
          {"--test-pattern", "", "", "send the gray ramp test pattern instead of the picture"},
          {"--cw-id", "", "CALL", "the call sign in Morse after the last frame"},
          {"--cw-wpm", "", "N", "its speed, 15 to 30 words a minute (default 20)"},
          {"--cw-tone", "", "HZ", "its tone, 800 to 2300 Hz (default 1500)"},
      },
      1,
      1};
    for (const OptionDef& o : PictureTextOptions()) s.options.push_back(o);
    return s;
  }();
  return def;
}


int RunEncode(const ParsedOptions& parsed) {
  const std::string picture = parsed.positionals[0];
  const auto output = FileNameOption(parsed, "--output", "-o");
  if (!output) throw UsageError("-o AUDIO is required (see 'morvane-cli encode --help')");
  // At 0.718 s a frame the upper limit of 100000 frames is 71800 s, just under 20 hours; without
  // the option 10 frames last about 7 s.
  const int64_t frames = IntegerOption(parsed, "--frames", 1, kMaxFrames).value_or(10);
  const CwIdOption cw = CwIdOptionFrom(parsed);
  platform::CheckAudioOutputName(*output);
  // Has to run before the writer exists, as the finished output would replace the picture.
  RefuseOverwritingInput(picture, *output, "-o");

  auto grabber = std::make_unique<FrameGrabber>();
  AppState app;
  UsePictureTextOptions(parsed, *grabber);
  LoadTxPicture(picture, parsed.Has("--test-pattern"), *grabber, app);

  platform::AudioFileWriter writer(*output);
  FrameModulator modulator;
  std::vector<uint8_t> tx_block(kTxBlockBytes);
  for (int64_t i = 0; i < frames; ++i) {
    // The block is reused for each frame, so only the n bytes just produced are written, not the
    // whole buffer.
    int32_t n = ModulateFrame(modulator, grabber->tx_frame.Latest(), app.test_pattern,
                              tx_block.data());
    writer.Write(tx_block.data(), static_cast<size_t>(n));
  }
  // An empty call sign means no identification was asked for.
  if (!cw.call.empty()) {
    const std::vector<uint8_t> morse = CwIdSamples(cw.call, cw.wpm, cw.tone_hz);
    writer.Write(morse.data(), morse.size());
  }
  // Reached only when all samples were written; an exception above leaves without committing.
  writer.Commit();
  return kExitOk;
}

}  // namespace morvane::cli
