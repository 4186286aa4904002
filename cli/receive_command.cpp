// morvane-cli receive: the sound input through the receiver into pictures,
// polled every 500 ms as the program's timer does.
#include <cstdio>

#include "frontend/errors.h"
#include "frontend/options.h"
#include "cli/frontend_names.h"
#include "cli/receiver_options.h"
#include "cli/sound_session.h"
#include "rx/capture_reader.h"

namespace morvane::cli {

// Built once, on the first call, so the returned reference stays valid for the rest of the run.
const CommandDef& ReceiveDefinition() {
  static const CommandDef def = [] {
    CommandDef s{"receive",
                  "",
                  "Receives pictures from the sound input until stopped.",
                  std::string("SIGINT, SIGTERM or SIGHUP ends the run as --seconds would.\n") +
                      kReceiverOptionsHelp +
                      "Exit code 1 with \"could not start recording\" when the sound input\n"
                      "cannot be started, and with \"the sound input stopped: DEVICE\" when it\n"
                      "stops while receiving (the sound server gone, the device unplugged);\n"
                      "what was received is still written. The closing line counts the\n"
                      "overruns: polls so late that the 3-second capture buffer lost audio.\n",
                  {{"--seconds", "", "S", "how long to receive (default: until interrupted)"},
                   {"--audio-in", "", "NAME",
                    "the sound input (default: the system's default; see devices)"}},
                  0,
                  0};
    // Appended from shared lists, so the option names and their help stay in step with the code
    // that reads them in receiver_options.cpp.
    for (auto& o : FrameOutputOptionDefs()) s.options.push_back(o);
    for (auto& o : ReceiverSettingsOptionDefs()) s.options.push_back(o);
    return s;
  }();
  return def;
}


int RunReceive(const ParsedOptions& parsed) {
  // The duration, settings and output names are checked before the sound system is set up, so a
  // mistyped option fails without touching the sound input.
  const auto seconds = SecondsOption(parsed);
  Reception reception(parsed);

  SoundSession session;
  const std::string input = parsed.Value("--audio-in").value_or("");
  const std::string input_name = InputName(session.sound(), input);
  // Declared after the session, so it is destroyed before the sound system its input came from.
  CaptureReader reader;
  if (StartReceiver(reader, session.sound().InputOpener(input)) != 0)
    throw CommandError(kExitFailure, WithReason("could not start recording",
                                                session.sound().InputProblem()));
  // The stop flag is read after the poll, so the tick that finds the input gone still handles what
  // it can before the loop ends.
  RunFor(seconds, kTickMs, [&] {
    reception.Tick(reader);
    return !reader.capture_stopped;
  });
  StopReceiver(reader);
  // The outputs are finished before a stopped input becomes an error, so a device unplugged
  // halfway still leaves its pictures and log behind.
  reception.Finish();
  // Goes to standard error because --log - may be sending JSON lines to standard output.
  std::fprintf(stderr, "morvane-cli receive: %s\n", reception.Summary(reader).c_str());
  if (reader.capture_stopped)
    throw CommandError(kExitFailure, "the sound input stopped: " + input_name);
  return kExitOk;
}

}  // namespace morvane::cli
