// morvane-cli decode: an audio file through the receiver, sample by sample,
// into the received picture, one picture per frame and a log of frame ends.
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "frontend/errors.h"
#include "cli/frame_outputs.h"
#include "frontend/options.h"
#include "cli/frontend_names.h"
#include "cli/progress_bar.h"
#include "cli/receiver_options.h"
#include "common/audio_format.h"
#include "platform/files/audio_file_reader.h"
#include "rx/receiver.h"
#include "tx/frame_modulator.h"

namespace morvane::cli {

// The definition is built once, by the lambda on the first call, because its option list is joined
// at run time: the frame output options, then the receiver settings, then --channel. Later calls
// return the same object.
const CommandDef& DecodeDefinition() {
  static const CommandDef def = [] {
    CommandDef s{"decode",
                  "AUDIO",
                  "Turns received audio back into the picture, as the receiver would.",
                  std::string("AUDIO is any file libsndfile reads, at any rate from 4600 Hz (the\n"
                              "least that holds the 2300 Hz tone; converted to 11025 Hz), or\n"
                              "headerless 8-bit unsigned bytes at 11025 Hz: a name ending in .raw\n"
                              "or .u8, or - for standard input.\n") +
                      kReceiverOptionsHelp,
                  FrameOutputOptionDefs(),
                  1,
                  1};
    for (OptionDef& option : ReceiverSettingsOptionDefs()) s.options.push_back(option);
    s.options.push_back({"--channel", "", "K", "channel of the file to decode, from 1 (default 1)"});
    return s;
  }();
  return def;
}

int RunDecode(const ParsedOptions& parsed) {
  const std::string input = parsed.positionals[0];
  // Channels count from 1 on the command line and from 0 in the reader, hence the channel - 1
  // below: --channel 2 opens the reader on channel 1.
  const int channel = static_cast<int>(IntegerOption(parsed, "--channel", 1, 1024).value_or(1));
  const FrameOutputNames names = FrameOutputNamesFrom(parsed, input);
  Receiver rx = ReceiverFromOptions(parsed);
  ApplyReceiverSettingsOptions(parsed, rx.settings());

  // The reader comes before the outputs, so that if opening the input throws, no folder or
  // temporary log has been made yet.
  platform::AudioFileReader reader(input, channel - 1);
  FrameOutputs outputs(names);

  int64_t frames_found = 0;  // frame ends at a sync line
  // The hook must be in place before the first ReceiveSamples call. It captures by reference, so
  // the outputs and the counter have to outlive the last call that feeds rx.
  rx.hooks().frame_ended = [&](FrameEndCause cause, int64_t sample) {
    if (cause == FrameEndCause::sync) ++frames_found;
    outputs.OnFrameEnd(sample, cause, rx.rx_image());
  };

  ProgressBar progress(reader.expected_samples());
  std::vector<uint8_t> chunk(16384);
  // A read of 0 bytes ends the loop. A full chunk of 16384 bytes is about 1.5 s of audio at 11025
  // Hz.
  while (size_t n = reader.Read(chunk.data(), chunk.size())) {
    ReceiveSamples(rx, chunk.data(), n);
    progress.Update(rx.samples_seen());
  }
  // Silence after the input ends the last line of the last frame.
  const std::vector<uint8_t> silence(static_cast<size_t>(TailSamples(rx.kind())), kSilenceByte);
  // This call can still fire the hook, so it must come before outputs.Finish(), which writes the
  // picture of the last frame end.
  ReceiveSamples(rx, silence.data(), silence.size());
  progress.Finish();

  outputs.Finish();
  // Frame ends with another cause than sync still write pictures and log lines, but do not hold
  // back this warning. The exit code stays 0 either way.
  if (frames_found == 0)
    std::fprintf(stderr, "morvane-cli decode: warning: no frame found in %s\n", input.c_str());
  return kExitOk;
}

}  // namespace morvane::cli
