#include "app/desktop.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "app/capture_system.h"
#include "app/command_set.h"
#include "app/station_dialog.h"
#include "app/main_window_proc.h"
#include "app/picture_view.h"
#include "app/ptt_words.h"
#include "app/resources.h"
#include "app/translation.h"
#include "app/meter_bar.h"
#include "app/station_settings.h"
#include "app/translation.h"
#include "app/station_steps.h"
#include "frontend/errors.h"
#include "frontend/ptt_port.h"
#include "frontend/stop_signals.h"
#include "platform/serial/serial_devices.h"

namespace morvane {
namespace {

// The first device marked as default wins. With none marked, or an empty list, the result is a
// phrase to show and not a device name; the openers are given the empty option instead.
std::string DefaultName(const std::vector<platform::PulseSoundSystem::DeviceName>& devices) {
  for (const auto& d : devices)
    if (d.is_default) return d.name;
  return "the default device";
}

// The menu and item of the station settings dialog, as the menu bar names them.
constexpr const char* kStationMenu = MORVANE_TEXT("Станция");
constexpr const char* kStationSettingsItem = MORVANE_TEXT("Настройки станции...");

// An empty `why` stays empty, because WithProblem takes that as "no reason known" and shows its
// own text alone.
std::string FromStation(std::string why, bool saved) {
  if (saved && !why.empty())
    why += "\nthe station settings name it: choose another in " + Tr(kStationMenu).toStdString() +
           " › " + Tr(kStationSettingsItem).toStdString();
  return why;
}

}  // namespace

Desktop::Desktop(const ProgramOptions& options, const std::function<void(Program&)>& adjust)
    : p_(std::make_unique<Program>()) {
  Program& p = *p_;
  if (options.loopback) {
    card_ = std::make_unique<platform::LoopbackSoundCard>();
    p.open_output = card_->OutputOpener();
    p.open_input = card_->InputOpener();
    p.output_name = p.input_name = "the loopback card";
  } else {
    sound_ = std::make_unique<platform::PulseSoundSystem>();
    // A stop signal during the start is not held for a server that does
    // not answer: the start goes on as with none, and the stop follows.
    sound_->GiveUpWaitingWhen(frontend::StopSignalCameOrWaits);
    p.open_output = sound_->OutputOpener(options.audio_out);
    p.open_input = sound_->InputOpener(options.audio_in);
    p.output_name = options.audio_out.empty() ? DefaultName(sound_->Outputs()) : options.audio_out;
    p.input_name = options.audio_in.empty() ? DefaultName(sound_->Inputs()) : options.audio_in;
    // A device the station settings name that is missing is not swapped
    // for another: the box says where to choose one.
    const bool saved_out = !options.given.count("audio-out") && !options.audio_out.empty();
    const bool saved_in = !options.given.count("audio-in") && !options.audio_in.empty();
    p.output_problem = [this, saved_out] { return FromStation(sound_->OutputProblem(), saved_out); };
    p.input_problem = [this, saved_in] { return FromStation(sound_->InputProblem(), saved_in); };
  }
  p.ptt.ports = &serial_;
  p.ptt.rigs = &rigs_;
  p.ptt.port_names = options.port_names;
  p.open_rigs_off_thread = true;
  rigs_.stop_opening = [&p] { return p.abandon_rig_open.load(); };
  p.callsign = options.callsign;
  p.station_in_use = StationInUse(options);
  p.ptt_delay_ms = options.ptt_delay_ms;
  p.station_core.log.squelch_db = options.squelch_db;
  UsePictureText(p.station_in_use);
  p.show_station_settings = [this] { ShowStationSettings(); };
  options_ = options;
  // Before the window, whose picture view shows this receiver's picture.
  p.rx = MakeReceiver(options.receiver, options.average_frames);
  // The station: its remembered choices, then this run's.
  settings_ = OpenStationSettings();
  p.tr = [](const char* source) { return Tr(source).toStdString(); };
  p.ptt_words = PttReasonWords;
  p.station_core.autosave = options.autosave.value_or(settings_->value(station_keys::kAutosave, false).toBool());
  p.station_core.autosave_seconds = ClampAutosaveSeconds(
      settings_->value(station_keys::kAutosaveInterval, kAutosaveDefaultSeconds).toLongLong());
  p.remember_autosave = [this](bool on) { settings_->setValue(station_keys::kAutosave, on); };
  pictures_ = std::make_unique<platform::PngPictureFolder>(
      options.pictures.empty() ? platform::DefaultPicturesFolder() : options.pictures);
  p.pictures = pictures_.get();
  if (adjust) adjust(p);
}

// The order matters: the radio is released first, then the receiver is stopped, then the links
// into the windows are cut before the windows go. The Program goes before the sound objects its
// openers came from.
Desktop::~Desktop() {
  Program& p = *p_;
  ReleaseRadio();
  if (p.overruns > 0) std::fprintf(stderr, "morvane: %s\n", OverrunTotal(p).c_str());
  // After "Выход" the capture still runs; after the close it has stopped
  // (receiver_running stays as it was).
  if (p.reader.capture_buffer) StopReceiver(p.reader);
  p.capture.window.reset();  // before the window it lives in
  p.rx.hooks() = {};
  p.repaint_view = nullptr;
  p.reader.bytes_read = nullptr;
  // The station window holds settings_ by reference, which lives until after this body.
  if (station_window_ && station_window_->isVisible()) station_window_->SaveGeometry();
  p.station_window = nullptr;
  station_window_.reset();
  p.level_meter = nullptr;
  window_.reset();
  capture_system_.reset();
  p_.reset();
  card_.reset();
  sound_.reset();
}

void Desktop::Start() {
  Program& p = *p_;
  window_ = std::make_unique<MainWindow>(p);
  window_->after_step = [this] { SyncKeyed(); };
  p.menu = &window_->menu();
  p.shell = window_.get();
  station_window_ = std::make_unique<StationWindow>(p, *settings_);
  station_window_->beside = window_.get();
  p.station_window = station_window_.get();
  capture_system_ = MakeCaptureSystem(window_->client(), options_, test_card_clock_);
  p.capture.system = capture_system_.get();
  // The test card's clock stays clear of the text.
  p.grabber.clear_from_row = [this] {
    return capture_system_ && capture_system_->test_card_connected()
               ? platform::kTestCardClockTop / 2
               : kTxRows;
  };
  if (test_card_clock_)
    p.grabber.utc_now = [this] { return static_cast<std::time_t>(test_card_clock_().toSecsSinceEpoch()); };
  capture_system_->SetPreviewOverlay([this](QImage& image) { DrawPreviewText(image); });
  if (platform::PictureFileDriver* driver = capture_system_->picture_driver()) {
    if (p.pictures) driver->SetChooserFolder(p.pictures->path());
    // "Отправить этот снимок": the picture file driver with that file, as
    // "Picture file" chosen with it.
    station_window_->send_picture = [this, driver](const std::string& path) {
      Program& prog = *p_;
      driver->Load(path, station_window_.get());
      SelectCaptureDriver(prog.capture, prog.app, *prog.menu,
                          static_cast<uint16_t>(capture_system_->picture_index()));
      SyncKeyed();
    };
  }
  p.grabber.set_caption = [this](WindowHandle, const char* text) {
    window_->setWindowTitle(QString::fromUtf8(text));
  };
  p.repaint_view = [](WindowHandle view) {
    if (view) static_cast<PictureView*>(view)->repaint();
  };

  // A stop signal inside a box of these steps ends the box; the close
  // steps follow once the step has returned.
  const auto stopped = [this] {
    if (window_->close_pending()) window_->close();
    return window_->destroyed();
  };
  OnCreate(p, window_.get());
  p.app.main_window = window_.get();
  if (stopped()) return;
  // --picture: as if its driver's item were chosen.
  if (const auto k = DriverChosenAtStart(*capture_system_, options_))
    SelectCaptureDriver(p.capture, p.app, *p.menu, *k);
  if (stopped()) return;
  window_->show();
  p.app.picture_view = window_->CreatePictureView();
  MeterBar* meter = window_->CreateLevelMeter();
  p.app.level_meter = meter;
  p.level_meter = meter;
  if (options_.station_window) station_window_->ShowStationWindow();
}

int Desktop::Run() {
  if (!window_ || window_->destroyed()) return 0;
  const int code = window_->Exec();
  ReleaseRadio();  // a release still going on is waited for, for the code
  // As morvane-cli transmit: the radio may be on the air.
  return code == 0 && p_ && p_->release_unconfirmed ? 1 : code;
}

// Qt code must not run inside a signal handler, so the signal arrives as a readable pipe and Stop
// runs from the event loop. With no pipe (a negative descriptor) nothing is watched.
void Desktop::WatchStopSignals() {
  const int fd = frontend::StopSignalReadFd();
  if (fd < 0) return;
  stop_notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(stop_notifier_.get(), &QSocketNotifier::activated, [this] {
    // An undrained pipe stays readable, and the notifier would fire again and again.
    frontend::DrainStopSignalPipe();
    if (frontend::StopSignal() != 0) Stop();
  });
}

// This can run inside a dialog's own event loop, which is why Start and ShowStationSettings look
// at the window again once their boxes return.
void Desktop::Stop() {
  if (!window_ || window_->destroyed()) return;
  // The radio first, whatever dialog is open; the close then ends the
  // dialogs before anything they belong to goes.
  ReleaseRadio();
  window_->close();
}

// Called by Stop and again by the destructor. The flag and the underrun count are read before
// OnProcessEnd, so the message appears only if the transmitter was still on at that point.
void Desktop::ReleaseRadio() {
  Program& p = *p_;
  if (p.app.transmitting)
    std::fprintf(stderr, "morvane: the transmitter was on at the end: stopped, %u underruns\n",
                 p.streamer.underruns.load());
  OnProcessEnd(p);
  // In the destructor no window step follows that could report the release.
  SyncKeyed();
}

// A stop signal while keyed gives the program two seconds to release the
// radio before the signal handler drops the lines itself.
void Desktop::SyncKeyed() {
  const bool keyed =
      p_ && ((p_->app.transmitting && (p_->ptt.ptt_handle || p_->ptt.rig)) || p_->rig_release);
  if (keyed == keyed_) return;
  keyed_ = keyed;
  if (keyed)
    frontend::LinesKeyed(p_->ptt.rig != nullptr || p_->rig_release);
  else
    frontend::LinesReleased();
}

void Desktop::set_station(StationConfig saved,
                          std::function<std::string(const StationConfig&)> save) {
  // With no saver set, ShowStationSettings still puts a choice in use but writes nothing.
  p_->station_saved = std::move(saved);
  p_->save_station = std::move(save);
}

void Desktop::ShowStationSettings() {
  Program& p = *p_;
  StationChoices choices;
  choices.loopback = card_ != nullptr;
  if (sound_) {
    for (const auto& d : sound_->Inputs()) choices.inputs.push_back(d.name);
    for (const auto& d : sound_->Outputs()) choices.outputs.push_back(d.name);
    choices.input_opener = [this](const std::string& name) { return sound_->InputOpener(name); };
  }
  choices.serial_devices = platform::SerialDevicesPresent();
  choices.rig_models = platform::HamlibRigModels();
  choices.transmitting = p.app.transmitting;
  // The report's words taken here: the test runs off this thread.
  const std::string keyed = p.tr(kStationSettingsTexts.test_done);
  if (!p.app.transmitting)
    choices.test_ptt = [this, keyed](int, const std::string& address) { return TestPtt(address, keyed); };
  StationDialog dialog(p.station_in_use, std::move(choices), window_.get());
  if (dialog.exec() != QDialog::Accepted || window_->destroyed()) return;
  const StationConfig chosen = dialog.Chosen();
  const StationConfig kept = KeptAfterDialog(p.station_saved, p.station_in_use, chosen);
  if (p.save_station) {
    const std::string error = p.save_station(kept);
    if (!error.empty()) window_->MessageBox(error, kErrorCaption);
    else p.station_saved = kept;
  }
  UseStation(chosen);
}

// What changed goes into use: the devices and ports at the next start of
// the transmitter, the receiver restarted at once on its new input, the
// squelch at once.
void Desktop::UseStation(const StationConfig& now) {
  Program& p = *p_;
  const StationConfig was = p.station_in_use;
  p.station_in_use = now;
  if (sound_ && now.audio_out != was.audio_out) {
    p.open_output = sound_->OutputOpener(now.audio_out);
    p.output_name = now.audio_out.empty() ? DefaultName(sound_->Outputs()) : now.audio_out;
    p.output_problem = [this] { return sound_->OutputProblem(); };
  }
  if (sound_ && now.audio_in != was.audio_in) {
    p.open_input = sound_->InputOpener(now.audio_in);
    p.input_name = now.audio_in.empty() ? DefaultName(sound_->Inputs()) : now.audio_in;
    p.input_problem = [this] { return sound_->InputProblem(); };
    if (p.app.receiver_running) {
      StopReceiver(p.reader);
      StartReception(p);
    }
  }
  for (int port : {1, 2}) {
    const std::string& address = port == 1 ? now.ptt1 : now.ptt2;
    if (address == (port == 1 ? was.ptt1 : was.ptt2)) continue;
    try {
      SetPortAddress(p.ptt.port_names, port, frontend::ParsePttAddress("", address));
    } catch (const frontend::UsageError&) {
    }
  }
  p.ptt_delay_ms = now.ptt_delay_ms;
  p.station_core.log.squelch_db = now.squelch_db;  // from the next frame sync on
  if (now.callsign != was.callsign) {
    p.callsign = now.callsign.empty() ? kDefaultCallsign : now.callsign;
    if (capture_system_) capture_system_->SetCallsign(p.callsign);
  }
  UsePictureText(now);
}

// The text on the sent picture from the next frame on, and the same in the
// preview: the 80 x 60 pixels drawn as the 2 x 2 blocks of the 160 x 120
// frame the grabber reduces.
void Desktop::UsePictureText(const StationConfig& now) {
  Program& p = *p_;
  p.grabber.picture_text = PictureTemplate(now);
  p.grabber.text_corner = now.text_corner;
  p.grabber.text_callsign = p.callsign;
  p.grabber.callsign_stamp.clear();
}

void Desktop::DrawPreviewText(QImage& image) {
  const FrameGrabber& grabber = p_->grabber;
  if (image.width() != 2 * kTxColumns || image.height() != 2 * kTxRows) return;
  const std::string text = PictureTextNow(grabber);
  if (text.empty()) return;
  DrawPictureText(text, grabber.text_corner, ClearFromRow(grabber), [&image](int r, int c, uint8_t v) {
    const QRgb gray = qRgb(v, v, v);
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) image.setPixel(2 * c + dx, 2 * r + dy, gray);
  });
}

// "Проверить PTT": the port keyed for a second by itself, then released.
std::string Desktop::TestPtt(const std::string& address_text, const std::string& keyed) {
  PttKeying ptt;
  ptt.ports = &serial_;
  ptt.rigs = &rigs_;
  PttAddress address;
  try {
    address = frontend::ParsePttAddress("PTT", address_text);
  } catch (const frontend::UsageError& e) {
    return e.what();
  }
  // Said in the window's language, as it says the rest.
  if (OpenPttAddress(ptt, address) == 0) return PttReasonWords(PttOpenReason(ptt, address_text));
  frontend::LinesKeyed();
  SetPtt(ptt, 1);
  std::string report = ptt.line_change_failed ? PttReasonWords(PttLineReason(ptt, address_text, true)) : "";
  if (report.empty()) std::this_thread::sleep_for(std::chrono::seconds(1));
  SetPtt(ptt, 0);
  if (report.empty() && ptt.line_change_failed)
    report = PttReasonWords(PttLineReason(ptt, address_text, false));
  ClosePttPort(ptt);
  frontend::LinesReleased();
  if (report.empty()) {
    report = keyed;
    const size_t at = report.find("%1");
    if (at != std::string::npos) report.replace(at, 2, PttLabelWords(PttLabelOf(ptt, address_text)));
  }
  return report;
}

}  // namespace morvane
