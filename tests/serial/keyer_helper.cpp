// A program that keys a port and then misbehaves, for the tests of the
// rescue paths: "stuck" never looks at the stop signals again, "exit" calls
// exit() with the lines still high.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/ptt_port.h"
#include "frontend/stop_signals.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  using namespace morvane;
  frontend::InstallStopSignals();
  // Never destroyed: only the rescue paths can release the lines.
  auto* session = new frontend::PttSession;
  if (OpenPttPort(session->keying(), argv[2]) != 1) return 3;
  frontend::LinesKeyed();
  SetPtt(session->keying(), 1);
  std::printf("keyed\n");
  std::fflush(stdout);
  if (std::strcmp(argv[1], "exit") == 0) std::exit(7);
  for (;;) pause();
}
