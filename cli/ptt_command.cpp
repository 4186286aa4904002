// morvane-cli ptt: keys a serial port's RTS and DTR for a while and
// releases them, the way to check the PTT wiring to the radio.
#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/errors.h"
#include "frontend/options.h"
#include "frontend/ptt_port.h"
#include "frontend/stop_signals.h"
#include "cli/frontend_names.h"
#include "tx/ptt_keying.h"

namespace morvane::cli {
namespace {

// Keys a transmitter for a set time and makes sure the release is attempted whatever happened in
// between. RunPtt opens the port or rig through a PttSession, keys it, waits for the time or a
// stop signal, releases and closes. Failures of the key and of the release are collected as text
// along the way and thrown only after the close, so an error does not skip the release.
constexpr double kMaxSeconds = 3600;

// Gives the shell's usual code for a signal, so SIGINT (2) returns 130. sigabbrev_np returns null
// for a number it does not know, which prints as "?".
int Stopped(int sig, const char* what) {
  const char* name = sigabbrev_np(sig);
  std::printf("PTT off: %s SIG%s\n", what, name ? name : "?");
  return 128 + sig;
}

}  // namespace

const CommandDef& PttDefinition() {
  static const CommandDef def = [] {
    CommandDef s{"ptt",
                  "[PORT]",
                  "Keys the transmitter through a serial port or a rig for a while, then releases it.",
                  PttPortHelp() + PttAddressHelp() +
                      "PORT (or --ptt ADDRESS) says what to key. RTS and then DTR are raised for the\n"
                      "given time and dropped again, RTS first; a rig is told to key and to\n"
                      "release. SIGINT (Ctrl-C), SIGTERM and SIGHUP release them at once; the exit\n"
                      "code is then 128 plus the signal's number, also during a rig's open. A port\n"
                      "or rig that cannot be opened is an error (exit 1), and nothing is keyed; so\n"
                      "is a port whose lines\n"
                      "cannot be changed or a rig that refuses (exit 1, released and closed). A rig\n"
                      "that does not answer the key in time may be keyed: it is released too, on a\n"
                      "new connection if need be, for up to 5 s; a release not confirmed is exit 1.\n",
                  {{"--on-for", "", "SECONDS", "how long to key, 0 to 3600 (required)"},
                   {"--ptt", "", "ADDRESS", "what to key, as PORT"}},
                  0,
                  1};
    for (const OptionDef& o : PttPortOptions()) s.options.push_back(o);
    return s;
  }();
  return def;
}


int RunPtt(const ParsedOptions& parsed) {
  // Both sides are true when neither form is given and false when both are, so equality catches
  // the two wrong cases. Past this check exactly one is present, and the --ptt value below can be
  // dereferenced.
  if (parsed.positionals.empty() == !parsed.Has("--ptt"))
    throw UsageError("name what to key: PORT or --ptt ADDRESS, not both (see 'morvane-cli ptt --help')");
  const std::string port = parsed.positionals.empty()
                               ? PttPortArgument("--ptt", *parsed.Value("--ptt"))
                               : PttPortArgument("PORT", parsed.positionals[0]);
  const auto seconds = NumberOption(parsed, "--on-for", 0, kMaxSeconds);
  if (!seconds) throw UsageError("--on-for SECONDS is required (see 'morvane-cli ptt --help')");

  // Installed before the open, so that a signal during a slow open is noted and can be answered
  // below.
  InstallStopSignals();
  PttSession session;
  PttKeying& ptt = session.keying();
  ptt.port_names = PttPortNamesFrom(parsed);
  // Zero means the open failed. A stop signal is looked at first and takes precedence over the
  // error message.
  if (OpenPttArgument(ptt, port) == 0) {
    // A stop during a rig's open is a stop like any other.
    if (const int sig = StopSignal()) return Stopped(sig, "nothing keyed, stopped on");
    throw CommandError(kExitFailure, PttOpenFailure(ptt, port));
  }

  std::string key_failure;
  // A stop that came since the open skips the keying but still passes through the release and
  // close below.
  if (StopSignal() == 0) {
    // Announced before the key goes up and withdrawn by LinesReleased only after the release, so
    // the span covers the whole time the lines may be high.
    LinesKeyed(ptt.rig != nullptr);
    SetPtt(ptt, 1);
    // The keying goes on whatever the port answers; the check is this tool's.
    if (ptt.line_change_failed) {
      // Worded now, because the release below reports through the same flag.
      key_failure = PttLineFailure(ptt, port, true);
    } else {
      if (ptt.rig)
        std::printf("PTT on: %s keyed for %g s\n", PttPortLabel(ptt, port).c_str(), *seconds);
      else
        std::printf("PTT on: RTS and DTR high on %s for %g s\n", ptt.last_device.c_str(), *seconds);
      // Into a pipe the line would otherwise stay buffered until the keying is over.
      std::fflush(stdout);
      WaitForStop(*seconds);
    }
  }
  // A rig that did not confirm the key may be keyed: it is released too.
  SetPtt(ptt, 0);
  LinesReleased();
  // The flag, its message and the kind of port are read before the close.
  const bool release_failed = ptt.line_change_failed;
  const std::string release_failure = release_failed ? PttLineFailure(ptt, port, false) : "";
  const bool rig = ptt.last_rig.has_value();
  OpenPttPort(ptt, "close");
  if (!key_failure.empty()) {
    // For a rig the message also tells how the release went: "; released" or the reason it failed.
    if (rig) key_failure += release_failed ? "; " + release_failure : "; released";
    throw CommandError(kExitFailure, key_failure);
  }
  if (release_failed) throw CommandError(kExitFailure, release_failure);

  // Reached only when key and release both worked; a failure exits with 1 even after a stop
  // signal.
  if (const int sig = StopSignal()) return Stopped(sig, "released on");
  std::printf("PTT off\n");
  return kExitOk;
}

}  // namespace morvane::cli
