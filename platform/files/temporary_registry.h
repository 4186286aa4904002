#pragma once
#include <string>

namespace morvane::platform {

// The hidden temporaries a terminating signal must remove. A temporary is
// registered before it is made and unregistered once it is renamed or
// removed, so no moment exists when it is on the disk unknown. Safe to use
// from any thread.

// The slot of `path`, or -1 when all slots are taken (the temporary is
// then made, but a signal leaves it behind).
int RegisterTemporary(const std::string& path);
void UnregisterTemporary(int slot);

// Makes every signal that ends a process by default (SIGHUP, SIGINT,
// SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU,
// SIGVTALRM) remove the registered temporaries, then end the process as
// the signal would have. A signal ignored when this is called stays
// ignored; a command that stops gracefully on a signal installs its own
// handler after this. SIGXFSZ is ignored: a file grown past the size
// limit (ulimit -f) then fails to grow with EFBIG, which the writer
// reports and cleans up after.
void RemoveTemporariesOnSignals();

}  // namespace morvane::platform
