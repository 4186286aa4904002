#pragma once

namespace morvane::cli {

// SIGINT, SIGTERM and SIGHUP ask a command that keys the transmitter to
// stop: the handler only notes the signal and wakes WaitForStop, and the
// command releases the lines itself. Should it not have done so within two
// seconds, or should a second signal come, the handler drops RTS and DTR on
// every open port and ends the process at once. At exit, normal or by
// exit(), the lines of any port still open are dropped too.
void InstallStopSignals();

// The first stop signal that came, 0 while none has.
int StopSignal();

// Sleeps up to `seconds`; returns true early once a stop signal has come.
bool WaitForStop(double seconds);

// The command has dropped the lines: a slow shutdown after this point no
// longer needs the two-second rescue.
void LinesReleased();

}  // namespace morvane::cli
