#pragma once
#include <QDateTime>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "app/options.h"
#include "app/program.h"
#include "app/station_window.h"
#include "platform/audio/loopback_sound_card.h"
#include "platform/audio/pulse_sound_system.h"
#include "platform/hamlib/hamlib_rigs.h"
#include "platform/files/picture_folder.h"
#include "platform/serial/posix_serial_ports.h"
#include "platform/video/qt_capture_system.h"

class QSettings;
class QSocketNotifier;

namespace morvane {

// The desktop program for one run: its sound devices and serial ports, the
// program's state and the main window. Needs a QApplication.
class Desktop {
 public:
  // `adjust` sees the program once its devices are chosen, before anything
  // starts: a test puts its stand-ins in there.
  explicit Desktop(const ProgramOptions& options,
                   const std::function<void(Program&)>& adjust = {});
  // Whatever ended the run, the radio is released (RTS, then DTR), the
  // transmitter stopped and its writer joined, the port closed; then
  // everything else goes, devices after what uses them.
  ~Desktop();

  // The start-up steps: the window made (the capture, the timer, the
  // receiver, the settings), main_window set, the window shown, then the
  // picture view and the level meter.
  void Start();
  // The message loop, until the window is destroyed; the exit code.
  int Run();
  // SIGINT, SIGTERM and SIGHUP run Stop.
  void WatchStopSignals();
  // What a stop signal does: the radio released at once (RTS, then DTR,
  // the transmitter stopped, the port closed), whatever dialog is open;
  // then the window closed as its close box does, the open dialogs ended
  // first.
  void Stop();

  // The test card's time in UTC from here on, for a picture that keeps
  // still; call before Start.
  void set_test_card_clock(std::function<QDateTime()> clock) { test_card_clock_ = std::move(clock); }

  // What station.ini holds, and how "Настройки станции..." saves it.
  void set_station(StationConfig saved, std::function<std::string(const StationConfig&)> save);

  Program& program() { return *p_; }
  MainWindow& window() { return *window_; }
  StationWindow& station_window() { return *station_window_; }

 private:
  void SyncKeyed();
  // Switches a transmitter still on off, saying so: for the end of the run.
  void ReleaseRadio();
  // "Настройки станции...": shown, and on OK saved and put in use.
  void ShowStationSettings();
  void UseStation(const StationConfig& now);
  std::string TestPtt(const std::string& address, const std::string& keyed);

  std::unique_ptr<platform::PulseSoundSystem> sound_;
  std::unique_ptr<platform::LoopbackSoundCard> card_;
  platform::PosixSerialPorts serial_;
  platform::HamlibRigs rigs_;
  std::unique_ptr<Program> p_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<QSettings> settings_;
  std::unique_ptr<platform::PngPictureFolder> pictures_;
  std::unique_ptr<StationWindow> station_window_;
  ProgramOptions options_;
  void UsePictureText(const StationConfig& now);
  void DrawPreviewText(QImage& image);
  std::unique_ptr<platform::QtCaptureSystem> capture_system_;
  std::function<QDateTime()> test_card_clock_;
  std::unique_ptr<QSocketNotifier> stop_notifier_;
  bool keyed_ = false;
};

}  // namespace morvane
