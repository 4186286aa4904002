// morvane: the desktop transceiver.

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/options.h"
#include "app/translation.h"
#include "app/station_config.h"
#include "app/station_settings.h"
#include "common/version.h"
#include "frontend/errors.h"
#include "frontend/stop_signals.h"
#include "platform/files/data_folder.h"
#include "app/station_page.h"

namespace {

const char* Env(const char* name) { return std::getenv(name); }

// Qt ends the process when the display named cannot be opened; say so in
// one line and exit 2 instead, as when none is named.
bool starting_qt = false;
void OnQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg && starting_qt) {
    const char* display = std::getenv("DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::fprintf(stderr, "morvane: cannot open the display%s%s%s%s\n", display ? " " : "",
                 display ? display : "", platform ? " with the Qt platform " : "",
                 platform ? platform : "");
    std::_Exit(morvane::frontend::kExitUsage);
  }
  // Qt's notes on the way to that failure say nothing more to the user.
  if (starting_qt && type != QtFatalMsg) return;
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  if (type == QtFatalMsg) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvane;
  ProgramOptions options;
  try {
    options = ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc), Env);
  } catch (const frontend::UsageError& e) {
    std::fprintf(stderr, "morvane: %s\n", e.what());
    return frontend::kExitUsage;
  }
  if (options.help) {
    std::fputs(ProgramHelp().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("morvane %s\n", morvane::kVersion);
    return 0;
  }
  // The desktop entry starts the program here, so that settings.txt is not
  // left in whatever folder the launcher runs in.
  if (options.data_folder) {
    const std::string folder = platform::DataFolderPath(Env);
    const std::string error = folder.empty()
                                  ? "no data folder: neither XDG_DATA_HOME nor HOME is an absolute path"
                                  : platform::EnterFolder(folder);
    if (!error.empty()) {
      std::fprintf(stderr, "morvane: %s\n", error.c_str());
      return frontend::kExitUsage;
    }
  }
  if (!HasDisplay(options, Env)) {
    std::fprintf(stderr,
                 "morvane: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                 "morvane-cli works without one\n");
    return frontend::kExitUsage;
  }

  frontend::InstallStopSignals();
  frontend::KeepStopSignalsFromNewThreads();
  std::string platform_option = "-platform";
  std::vector<char*> qt_args{argv[0]};
  if (!options.platform.empty()) {
    qt_args.push_back(platform_option.data());
    qt_args.push_back(options.platform.data());
  }
  qt_args.push_back(nullptr);
  int qt_argc = static_cast<int>(qt_args.size()) - 1;
  starting_qt = true;
  qInstallMessageHandler(OnQtMessage);
  QApplication application(qt_argc, qt_args.data());
  starting_qt = false;
  QApplication::setApplicationName(QStringLiteral("morvane"));
  QApplication::setApplicationVersion(QString::fromUtf8(morvane::kVersion));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/morvane/morvane.png")));
  std::string language_warning;
  const Language language = WindowLanguage(
      options.language.empty() ? std::nullopt : LanguageNamed(options.language), Env,
      &language_warning);
  if (!language_warning.empty()) std::fprintf(stderr, "morvane: %s\n", language_warning.c_str());
  if (!InstallLanguage(language))
    std::fprintf(stderr, "morvane: the %s translation cannot be loaded; the window stays Russian\n",
                 LanguageName(language));
  QApplication::setQuitOnLastWindowClosed(false);  // the window's own steps end the loop

  // The station settings under the command line, for this run.
  StationConfig saved;
  {
    std::vector<std::string> problems;
    const auto settings = OpenStationSettings();
    if (const std::string refused = StationSettingsRefusal(*settings); !refused.empty())
      problems.push_back(refused + ": not read, and not written over; the station starts from "
                                   "its defaults");
    saved = ReadStationConfig(*settings, &problems);
    ApplySavedStation(options, saved, &problems);
    for (const std::string& problem : problems)
      std::fprintf(stderr, "morvane: warning: %s\n", problem.c_str());
  }
  // Made before the window and ended after it: the station's hooks push to it.
  std::unique_ptr<web::StationWeb> page;
  std::unique_ptr<MqttPublisher> publisher;
  auto desktop = std::make_unique<Desktop>(options);
  desktop->set_station(saved, [](const StationConfig& config) {
    return WriteStationConfig(*OpenStationSettings(), config);
  });
  // Held back from the threads Qt and the sound system have started, the
  // stop signals reach this thread, whose event loop hears of them through
  // the signal pipe.
  frontend::LetStopSignalsThrough();
  desktop->WatchStopSignals();
  desktop->Start();
  if (!options.web.empty()) {
    try {
      page = StartStationPage(desktop->program(), options.web);
    } catch (const web::WebError& e) {
      std::fprintf(stderr, "morvane: %s\n", e.what());
      desktop.reset();
      return frontend::kExitUsage;
    }
    std::fprintf(stderr, "morvane: the station's web page is at %s\n", page->Url().c_str());
  }
  publisher = StartStationPublisher(desktop->program(), desktop->program().station_in_use);
  const int code = desktop->Run();
  desktop.reset();
  page.reset();
  publisher.reset();
  return code;
}
