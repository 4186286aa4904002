// morvane: the desktop transceiver.
#include <pthread.h>

#include <QApplication>
#include <QIcon>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/options.h"
#include "cli/cli_error.h"
#include "cli/stop_signals.h"

namespace {

const char* Env(const char* name) { return std::getenv(name); }

// The stop signals are held back from the threads Qt and the sound system
// start, and reach the main thread, whose event loop hears of them through
// the signal pipe.
void LetStopSignalsReachThisThread() {
  sigset_t stop;
  sigemptyset(&stop);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, sig);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvane;
  ProgramOptions options;
  try {
    options = ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc), Env);
  } catch (const cli::UsageError& e) {
    std::fprintf(stderr, "morvane: %s\n", e.what());
    return cli::kExitUsage;
  }
  if (options.help) {
    std::fputs(ProgramHelp().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("morvane %s\n", MORVANE_VERSION);
    return 0;
  }
  if (!HasDisplay(options, Env)) {
    std::fprintf(stderr,
                 "morvane: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                 "morvane-cli works without one\n");
    return cli::kExitUsage;
  }

  cli::InstallStopSignals();
  cli::KeepStopSignalsFromNewThreads();
  std::string platform_option = "-platform";
  std::vector<char*> qt_args{argv[0]};
  if (!options.platform.empty()) {
    qt_args.push_back(platform_option.data());
    qt_args.push_back(options.platform.data());
  }
  qt_args.push_back(nullptr);
  int qt_argc = static_cast<int>(qt_args.size()) - 1;
  QApplication application(qt_argc, qt_args.data());
  QApplication::setApplicationName(QStringLiteral("morvane"));
  QApplication::setApplicationVersion(QStringLiteral(MORVANE_VERSION));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/morvane/morvane.png")));
  QApplication::setQuitOnLastWindowClosed(false);  // the window's own steps end the loop

  auto desktop = std::make_unique<Desktop>(options);
  LetStopSignalsReachThisThread();
  desktop->WatchStopSignals();
  desktop->Start();
  const int code = desktop->Run();
  desktop.reset();
  return code;
}
