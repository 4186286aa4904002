// morvane-cli transmit: a picture out of the sound card, frame after frame,
// as the transmitter streams it.
#include <cstdio>
#include <functional>
#include <memory>

#include "frontend/errors.h"
#include "frontend/options.h"
#include "frontend/ptt_port.h"
#include "cli/sound_session.h"
#include "frontend/stop_signals.h"
#include "cli/frontend_names.h"
#include "cli/tx_picture.h"
#include "tx/playback_streamer.h"

namespace morvane::cli {

const CommandDef& TransmitDefinition() {
  static const CommandDef def = [] {
    CommandDef s{
        "transmit",
        "PICTURE",
        "Sends a picture through the sound output until stopped.",
        "PICTURE is read as by encode and sent over and over, 0.718 s a frame, from\n"
        "a 2-second looping ring; the first frame sounds 2 s after the start.\n"
        "SIGINT, SIGTERM or SIGHUP ends the run as --seconds would.\n"
        "Exit code 1 with \"dsinit failed\" when the sound output cannot be started;\n"
        "the PTT port is then not touched (a rig, opened first, is closed unkeyed).\n"
        "Exit code 1 with \"the sound output\n"
        "stopped: DEVICE\" when it stops while sending (the sound server gone, the\n"
        "device unplugged); the PTT lines are dropped at once.\n"
        "--ptt PORT keys the transmitter through RTS and DTR of a serial port once\n"
        "the sound runs, and releases it before the sound stops. A port that cannot\n"
        "be opened gets a warning, and the picture is sent unkeyed; so does a port\n"
        "whose lines cannot be changed. --ptt ADDRESS with a rig (hamlib:, rigctld:)\n"
        "keys it by CAT: a rig that cannot be opened or refuses to key is an error\n"
        "(exit 1) and nothing is sent. A rig that does not answer in time may be\n"
        "keyed: its release is tried on a new connection for up to 5 s, and a release\n"
        "the rig did not confirm is an error (exit 1).\n"
        "--cw-id CALL sends CALL in Morse after the last frame once the run ends\n"
        "(--seconds or a signal), the radio still keyed, and releases it right after.\n" +
            std::string(kPictureTextHelp) + PttPortHelp() + PttAddressHelp(),
        {
            {"--seconds", "", "S", "how long to send (default: until interrupted)"},
            {"--test-pattern", "", "", "send the gray ramp test pattern instead of the picture"},
            {"--audio-out", "", "NAME",
             "the sound output (default: the system's default; see devices)"},
            {"--ptt", "", "ADDRESS", "key the transmitter: COM1, COM2, a serial device or a rig"},
            {"--cw-id", "", "CALL", "the call sign in Morse after the last frame"},
            {"--cw-wpm", "", "N", "its speed, 15 to 30 words a minute (default 20)"},
            {"--cw-tone", "", "HZ", "its tone, 800 to 2300 Hz (default 1500)"},
        },
        1,
        1};
    for (const OptionDef& o : PictureTextOptions()) s.options.push_back(o);
    for (const OptionDef& o : PttPortOptions()) s.options.push_back(o);
    return s;
  }();
  return def;
}

namespace {

// How often the run looks whether the output has stopped: a radio keyed
// over a dead output sends a dead carrier.
constexpr int kWatchMs = 50;

struct Transmission {
  platform::SoundOutputOpener output;
  std::string output_name;  // for messages
  std::function<std::string()> output_problem;
  std::optional<double> seconds;
  std::optional<std::string> ptt_port;  // "COM1:", "COM2:" or an ADDRESS
  PttPortNames port_names;
  CwIdOption cw;
};

// The ID after the last frame, the radio still keyed; bounded, so the
// release comes however the output behaves.
void Identify(const Transmission& plan, PlaybackStreamer& streamer) {
  int32_t ms = 0;
  if (plan.cw.call.empty() || streamer.output_stopped) return;
  if (!BeginIdentify(streamer, plan.cw.call, plan.cw.wpm, plan.cw.tone_hz, &ms)) return;
  // Up to a frame and the ring's low water are queued before the Morse.
  WaitForIdentify(streamer, ms + 3000);
}

// Start, stream, stop: the whole transmit sequence in one place, in the
// order of the transmitter switch.
void Transmit(const Transmission& plan, FrameGrabber& grabber, const AppState& app) {
  InstallStopSignals();
  auto streamer = std::make_unique<PlaybackStreamer>();
  FrameModulator modulator;
  PttSession session;  // drops the lines and closes the port however this ends
  PttKeying& ptt = session.keying();
  ptt.port_names = plan.port_names;
  // A rig keyed by CAT answers before anything is sent: one that cannot be
  // opened keeps the transmitter off.
  const bool rig = plan.ptt_port && (PttNameIsRig(ptt.port_names, *plan.ptt_port) ||
                                     ParsePttAddress("--ptt", *plan.ptt_port).rig);
  if (rig && OpenPttArgument(ptt, *plan.ptt_port) == 0) {
    if (StopSignal() != 0) return;  // stopped during the open: nothing was sent
    throw CommandError(kExitFailure, PttOpenFailure(ptt, *plan.ptt_port));
  }
  // Without sound the radio would send a dead carrier: it is not keyed.
  if (StartTransmitter(*streamer, plan.output, modulator, grabber, app) != 1)
    throw CommandError(kExitFailure, WithReason("dsinit failed", plan.output_problem()));

  if (plan.ptt_port && !rig && OpenPttArgument(ptt, *plan.ptt_port) == 0)
    std::fprintf(stderr, "morvane-cli transmit: warning: %s; sending without keying\n",
                 PttOpenFailure(ptt, *plan.ptt_port).c_str());
  if (StopSignal() == 0 && !streamer->output_stopped) {
    if (ptt.ptt_handle || ptt.rig) LinesKeyed(ptt.rig != nullptr);
    SetPtt(ptt, 1);
    if (ptt.line_change_failed && rig) {
      std::string refused = PttLineFailure(ptt, *plan.ptt_port, true);
      // It may be keyed all the same: released before anything else.
      SetPtt(ptt, 0);
      refused += ptt.line_change_failed ? "; " + PttLineFailure(ptt, *plan.ptt_port, false) : "; released";
      LinesReleased();
      StopTransmitter(*streamer);
      OpenPttPort(ptt, "close");
      throw CommandError(kExitFailure, refused);
    }
    if (ptt.line_change_failed)
      std::fprintf(stderr, "morvane-cli transmit: warning: %s; the radio may not be keyed\n",
                   PttLineFailure(ptt, *plan.ptt_port, true).c_str());
    RunFor(plan.seconds, kWatchMs, [&] { return !streamer->output_stopped; });
    Identify(plan, *streamer);
  }
  SetPtt(ptt, 0);
  // A rig's release not confirmed fails the run: the radio may be on the air.
  const std::string unreleased =
      ptt.line_change_failed && rig ? PttLineFailure(ptt, *plan.ptt_port, false) : "";
  if (ptt.line_change_failed && !rig)
    std::fprintf(stderr, "morvane-cli transmit: warning: %s\n",
                 PttLineFailure(ptt, *plan.ptt_port, false).c_str());
  LinesReleased();
  const bool output_stopped = streamer->output_stopped;
  StopTransmitter(*streamer);
  OpenPttPort(ptt, "close");
  std::fprintf(stderr, "morvane-cli transmit: %u underruns\n", streamer->underruns.load());
  if (!unreleased.empty()) throw CommandError(kExitFailure, unreleased);
  if (output_stopped)
    throw CommandError(kExitFailure, "the sound output stopped: " + plan.output_name);
}

}  // namespace

int RunTransmit(const ParsedOptions& parsed) {
  Transmission plan;
  plan.seconds = SecondsOption(parsed);
  if (auto port = parsed.Value("--ptt")) plan.ptt_port = PttPortArgument("--ptt", *port);
  plan.port_names = PttPortNamesFrom(parsed);
  plan.cw = CwIdOptionFrom(parsed);
  auto grabber = std::make_unique<FrameGrabber>();
  AppState app;
  UsePictureTextOptions(parsed, *grabber);
  LoadTxPicture(parsed.positionals[0], parsed.Has("--test-pattern"), *grabber, app);

  SoundSession session;
  const std::string output = parsed.Value("--audio-out").value_or("");
  plan.output = session.sound().OutputOpener(output);
  plan.output_name = OutputName(session.sound(), output);
  plan.output_problem = [&session] { return session.sound().OutputProblem(); };
  Transmit(plan, *grabber, app);
  return kExitOk;
}

}  // namespace morvane::cli
