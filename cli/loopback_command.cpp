// morvane-cli loopback: transmitter and receiver at once through a sound
// card inside the process, in real time, with no sound system.
#include <cstdio>
#include <memory>

#include "frontend/errors.h"
#include "frontend/options.h"
#include "cli/frontend_names.h"
#include "cli/receiver_options.h"
#include "cli/sound_session.h"
#include "cli/tx_picture.h"
#include "platform/audio/loopback_sound_card.h"
#include "rx/capture_reader.h"
#include "tx/playback_streamer.h"

namespace morvane::cli {

// Loopback's own two options come first, and the shared output and receiver tables are appended on
// the first call; the finished definition is then kept for later calls.
const CommandDef& LoopbackDefinition() {
  static const CommandDef def = [] {
    CommandDef s{"loopback",
                  "PICTURE",
                  "Sends a picture and receives it at once, through no sound card.",
                  std::string("What the transmitter plays is what the receiver records, 11025\n"
                              "bytes a second of real time. PICTURE is read as by encode.\n") +
                      kReceiverOptionsHelp,
                  {{"--seconds", "", "S", "how long to run (required)"},
                   {"--test-pattern", "", "", "send the gray ramp test pattern instead"}},
                  1,
                  1};
    for (auto& o : FrameOutputOptionDefs()) s.options.push_back(o);
    for (auto& o : ReceiverSettingsOptionDefs()) s.options.push_back(o);
    return s;
  }();
  return def;
}


int RunLoopback(const ParsedOptions& parsed) {
  const auto seconds = SecondsOption(parsed);
  if (!seconds) throw UsageError("--seconds S is required (see 'morvane-cli loopback --help')");
  auto grabber = std::make_unique<FrameGrabber>();
  AppState app;
  LoadTxPicture(parsed.positionals[0], parsed.Has("--test-pattern"), *grabber, app);
  // Built before either side starts, so that if it throws on a bad option there is no running
  // receiver or transmitter to stop.
  Reception reception(parsed);

  // Both openers come from this one card, which is what joins the two sides. It is declared before
  // the reader and the streamer so that it is destroyed after them.
  platform::LoopbackSoundCard card;
  CaptureReader reader;
  // Recording starts before playback, so the receiver is already listening when the first frame
  // goes out. Success is 0 here but 1 for StartTransmitter below, so the two tests can't be
  // written alike.
  if (StartReceiver(reader, card.InputOpener()) != 0)
    throw CommandError(kExitFailure, "could not start recording");
  auto streamer = std::make_unique<PlaybackStreamer>();
  FrameModulator modulator;
  // The receiver is already running at this point, so it has to be stopped before the exception
  // leaves the function.
  if (StartTransmitter(*streamer, card.OutputOpener(), modulator, *grabber, app) != 1) {
    StopReceiver(reader);
    throw CommandError(kExitFailure, "dsinit failed");
  }
  // The callback returns true on each tick, so it never asks for an end itself; that is why
  // --seconds is required above.
  RunFor(seconds, kTickMs, [&] {
    reception.Tick(reader);
    return true;
  });
  // The receiver first, so that it hears nothing of the ring falling silent.
  StopReceiver(reader);
  StopTransmitter(*streamer);
  // The outputs are completed after both sides have stopped, and the summary then reads counts
  // that no longer change.
  reception.Finish();
  // The summary goes to standard error because the log may be going to standard output.
  std::fprintf(stderr, "morvane-cli loopback: %s, %u underruns\n", reception.Summary(reader).c_str(),
               streamer->underruns.load());
  return kExitOk;
}

}  // namespace morvane::cli
