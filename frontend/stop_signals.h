#pragma once

namespace morvane::frontend {

// SIGINT, SIGTERM and SIGHUP ask a command to stop: the handler only notes
// the signal and wakes WaitForStop, and the command ends in its own time.
// While the transmitter is keyed (between LinesKeyed and LinesReleased) the
// command must drop the lines itself within two seconds: if it has not, or
// if a second signal comes, the handler drops RTS and DTR on every open port
// and ends the process at once. At exit, normal or by exit(), the lines of
// any port still open are dropped too. Installing twice does nothing.
void InstallStopSignals();

// Holds the stop signals back from the calling thread and from every thread
// it starts afterwards (the sound system's, the writer): a handler that runs
// on a sound library's thread can interrupt it where it does not expect to
// be. Only WaitForStop lets them through, so they reach the main thread
// while it waits. For the main thread, before it starts any other.
void KeepStopSignalsFromNewThreads();

// Lets the stop signals through to the calling thread again, for good: for
// a main thread whose event loop watches StopSignalReadFd, once the other
// threads are started.
void LetStopSignalsThrough();

// True once a stop signal has come, or while one waits held back from
// this thread: for a start that blocks before the signals are let
// through.
bool StopSignalCameOrWaits();

// Empties the pipe behind StopSignalReadFd.
void DrainStopSignalPipe();

// The first stop signal that came, 0 while none has.
int StopSignal();

// The read end of the pipe that each stop signal writes a byte into, for
// an event loop to watch (non-blocking; the watcher drains it); -1 before
// InstallStopSignals or when the pipe could not be made.
int StopSignalReadFd();

// Sleeps up to `seconds`; returns true early once a stop signal has come.
bool WaitForStop(double seconds);

// Called before raising the lines and after dropping them: a slow shutdown
// outside these bounds needs no rescue. A rig keyed by CAT gets the time
// its release may take (kRigReleaseBoundMs) before the rescue, which
// cannot release it.
void LinesKeyed(bool rig = false);
void LinesReleased();

}  // namespace morvane::frontend
