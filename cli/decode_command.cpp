// morvane-cli decode: an audio file through the receiver, sample by sample,
// into the received picture, one picture per frame and a log of frame ends.
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "cli/cli_error.h"
#include "cli/frame_outputs.h"
#include "cli/options.h"
#include "cli/paths.h"
#include "cli/progress_bar.h"
#include "cli/receiver_options.h"
#include "common/app_state.h"
#include "common/audio_format.h"
#include "platform/files/audio_file_reader.h"
#include "platform/files/file_error.h"
#include "platform/ui_calls.h"
#include "rx/receiver_chain.h"
#include "rx/settings_file.h"
#include "tx/frame_modulator.h"

namespace morvane::cli {
namespace {

const CommandSpec& Spec() {
  static const CommandSpec spec{
      "decode",
      "AUDIO",
      "Turns received audio back into the picture, as the receiver would.",
      "AUDIO is any file libsndfile reads, at any rate (converted to 11025 Hz),\n"
      "or headerless 8-bit unsigned bytes at 11025 Hz: a name ending in .raw or\n"
      ".u8, or - for standard input.\n"
      + std::string(kReceiverSettingsHelp) +
      "Frame ends are numbered from 1 as they happen. --frames-dir gets\n"
      "frame-NNNN.png, named after the frame end, whenever the picture differs\n"
      "from the last one written there; the folder is created when missing and\n"
      "refused when it holds frame-*.png files already. Each --log line is\n"
      "  {\"frame\": N, \"sample\": S, \"cause\": \"sync\"|\"count\", \"file\": NAME|null}\n"
      "with S the input sample (from 0) in which the frame ended.\n"
      "Existing -o and --log files are replaced, whole, at the end of the run.\n",
      {
          {"--output", "-o", "PICTURE",
           "the picture at the last frame end (.png .ppm .pgm .bmp .jpg)"},
          {"--frames-dir", "", "DIR", "one picture per frame end that brings a new picture"},
          {"--log", "", "FILE", "one JSON line per frame end; - for standard output"},
          {"--settings", "", "FILE", "read the receiver settings from FILE"},
          {"--contrast", "", "N", "gain of the discriminator value (whole number)"},
          {"--brightness", "", "N", "offset after the gain (whole number)"},
          {"--sync-threshold", "", "X", "level at or below which the signal counts as sync"},
          {"--channel", "", "K", "channel of the file to decode, from 1 (default 1)"},
      },
      1,
      1};
  return spec;
}

}  // namespace

int RunDecode(const std::vector<std::string>& args) {
  const CommandSpec& spec = Spec();
  ParsedOptions parsed = ParseOptions(spec, args);
  if (parsed.help) {
    std::fputs(HelpText(spec).c_str(), stdout);
    return kExitOk;
  }
  const std::string input = parsed.positionals[0];
  const int channel = static_cast<int>(IntegerOption(parsed, "--channel", 1, 1024).value_or(1));
  FrameOutputNames names;
  names.picture = parsed.Value("--output").value_or("");
  names.frames_dir = parsed.Value("--frames-dir").value_or("");
  names.log = parsed.Value("--log").value_or("");

  auto rx = std::make_unique<ReceiverChain>();
  LoadReceiverSettings(parsed, rx->settings);

  RefuseOverwritingInput(input, names.picture, "-o");
  RefuseOverwritingInput(input, names.log, "--log");
  if (SameFile(names.picture, names.log))
    throw UsageError("-o and --log name the same file " + names.log);
  if (input == "-" && names.log == "-")
    throw UsageError("--log - and input - cannot both use the standard streams");

  platform::AudioFileReader reader(input, channel - 1);
  FrameOutputs outputs(names);

  AppState app;
  int64_t sample_index = 0;
  FrameEndObserver observer([&](platform::FrameEndCause cause) {
    outputs.OnFrameEnd(sample_index, cause, rx->rx_image);
  });

  ProgressBar progress(reader.expected_samples());
  std::vector<uint8_t> chunk(16384);
  while (size_t n = reader.Read(chunk.data(), chunk.size())) {
    for (size_t i = 0; i < n; ++i, ++sample_index)
      DemodulateSample(*rx, app, static_cast<int32_t>(chunk[i]) - kSilenceByte);
    progress.Update(sample_index);
  }
  // One line of silence after the input ends the last line of the last frame.
  for (int i = 0; i < kLineSamples; ++i, ++sample_index) DemodulateSample(*rx, app, 0);
  progress.Finish();

  outputs.Finish();
  return kExitOk;
}

}  // namespace morvane::cli
