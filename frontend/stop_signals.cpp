/*
 * Lets a stop signal end a command in order, and drops the transmitter lines by force if the
 * command hangs. The handler records the first signal and writes a byte to a pipe that wakes
 * WaitForStop or an event loop; while the lines are keyed it also starts an alarm. LinesReleased
 * cancels that alarm, otherwise OnAlarm drops the lines and ends the process.
 */
#include "frontend/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "platform/rig.h"
#include "platform/serial/posix_serial_ports.h"

namespace morvane::frontend {
namespace {

constexpr unsigned kStuckSeconds = 2;
constexpr unsigned kRigStuckSeconds = platform::kRigReleaseBoundMs / 1000 + kStuckSeconds;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> first_signal{0};
std::atomic<bool> keyed{false};
std::atomic<unsigned> stuck_seconds{kStuckSeconds};
int wake_read = -1;
int wake_write = -1;

// Runs inside a signal handler, hence _exit, which skips exit handlers and destructors. The status
// follows the shell convention: SIGTERM, 15, gives 143.
void Rescue(int exit_signal) {
  platform::DropAllLinesNow();
  _exit(128 + exit_signal);
}

void OnStopSignal(int sig) {
  const int saved_errno = errno;
  int expected = 0;
  // The exchange succeeds only while no signal is recorded. When it fails, expected holds the
  // first signal, which Rescue then reports.
  const bool first = first_signal.compare_exchange_strong(expected, sig);
  if (keyed.load()) {
    if (!first) Rescue(expected);  // asked twice
    alarm(stuck_seconds.load());
  }
  if (wake_write >= 0) (void)!write(wake_write, "s", 1);
  errno = saved_errno;
}

void OnAlarm(int) {
  const int sig = first_signal.load();
  if (sig != 0 && keyed.load()) Rescue(sig);
}

void DropLinesAtExit() { platform::DropAllLinesNow(); }

}  // namespace

void InstallStopSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read = fds[0];
    wake_write = fds[1];
  }
  std::atexit(DropLinesAtExit);

  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int sig : kStopSignals) sigaddset(&action.sa_mask, sig);
  for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
  action.sa_handler = OnAlarm;
  sigaction(SIGALRM, &action, nullptr);
}

int StopSignal() { return first_signal.load(); }

int StopSignalReadFd() { return wake_read; }

void KeepStopSignalsFromNewThreads() {
  sigset_t stop;
  sigemptyset(&stop);
  for (int sig : kStopSignals) sigaddset(&stop, sig);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

void LetStopSignalsThrough() {
  sigset_t stop;
  sigemptyset(&stop);
  for (int sig : kStopSignals) sigaddset(&stop, sig);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
}

bool StopSignalCameOrWaits() {
  if (StopSignal() != 0) return true;
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  for (int sig : kStopSignals)
    if (sigismember(&pending, sig)) return true;
  return false;
}

void DrainStopSignalPipe() {
  char drain[16];
  while (wake_read >= 0 && read(wake_read, drain, sizeof drain) > 0) {
  }
}

bool WaitForStop(double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (StopSignal() == 0) {
    // Rounded up, since a remaining 0.4 ms rounded down to 0 would end the wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    const int timeout = left > 1000 ? 1000 : static_cast<int>(left);
    // The stop signals may be held back outside the wait (see
    // KeepStopSignalsFromNewThreads); during it they come through, and
    // their handler ends it. Without the wake-up pipe the wait is shorter.
    sigset_t during;
    pthread_sigmask(SIG_SETMASK, nullptr, &during);
    for (int sig : kStopSignals) sigdelset(&during, sig);
    // Without the pipe, a signal that lands between the loop's test and ppoll wakes nothing, so it
    // is noticed at the next turn, at most 50 ms later.
    const int ms = wake_read >= 0 ? timeout : std::min(timeout, 50);
    const timespec span{ms / 1000, (ms % 1000) * 1000000L};
    pollfd p{wake_read, POLLIN, 0};
    if (ppoll(&p, wake_read >= 0 ? 1 : 0, &span, &during) > 0) DrainStopSignalPipe();
  }
  return true;
}

void LinesKeyed(bool rig) {
  // Set before keyed, so a handler that sees the lines keyed reads the limit that belongs to them.
  stuck_seconds.store(rig ? kRigStuckSeconds : kStuckSeconds);
  keyed.store(true);
}

void LinesReleased() {
  // Cleared first, so that an alarm firing before the cancel below finds nothing to rescue.
  keyed.store(false);
  if (StopSignal() != 0) alarm(0);
}

}  // namespace morvane::frontend
