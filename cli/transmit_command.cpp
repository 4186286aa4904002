// morvane-cli transmit: a picture out of the sound card, frame after frame,
// as the transmitter streams it.
#include <cstdio>
#include <memory>

#include "cli/cli_error.h"
#include "cli/options.h"
#include "cli/sound_session.h"
#include "cli/tx_picture.h"
#include "tx/playback_streamer.h"

namespace morvane::cli {
namespace {

const CommandSpec& Spec() {
  static const CommandSpec spec{
      "transmit",
      "PICTURE",
      "Sends a picture through the sound output until stopped.",
      "PICTURE is read as by encode and sent over and over, 0.718 s a frame, from\n"
      "a 2-second looping ring; the first frame sounds 2 s after the start.\n"
      "SIGINT or SIGTERM ends the run as --seconds would.\n"
      "Exit code 1 with \"dsinit failed\" when the sound output cannot be started.\n",
      {
          {"--seconds", "", "S", "how long to send (default: until interrupted)"},
          {"--test-pattern", "", "", "send the gray ramp test pattern instead of the picture"},
          {"--audio-out", "", "NAME", "the sound output (default: the system's default; see devices)"},
      },
      1,
      1};
  return spec;
}

struct Transmission {
  platform::SoundOutputOpener output;
  std::optional<double> seconds;
};

// Start, stream, stop: the whole transmit sequence in one place.
void Transmit(const Transmission& plan, FrameGrabber& grabber, const AppState& app) {
  auto streamer = std::make_unique<PlaybackStreamer>();
  FrameModulator modulator;
  if (StartTransmitter(*streamer, plan.output, modulator, grabber, app) != 1)
    throw CommandError(kExitFailure, "dsinit failed");
  RunFor(plan.seconds, kTickMs, [] {});
  StopTransmitter(*streamer);
}

}  // namespace

int RunTransmit(const std::vector<std::string>& args) {
  const CommandSpec& spec = Spec();
  ParsedOptions parsed = ParseOptions(spec, args);
  if (parsed.help) {
    std::fputs(HelpText(spec).c_str(), stdout);
    return kExitOk;
  }
  Transmission plan;
  plan.seconds = SecondsOption(parsed);
  auto grabber = std::make_unique<FrameGrabber>();
  AppState app;
  LoadTxPicture(parsed.positionals[0], parsed.Has("--test-pattern"), *grabber, app);

  SoundSession session;
  plan.output = session.sound().OutputOpener(parsed.Value("--audio-out").value_or(""));
  Transmit(plan, *grabber, app);
  return kExitOk;
}

}  // namespace morvane::cli
