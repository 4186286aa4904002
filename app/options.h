#pragma once
#include <functional>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "station/station_log.h"
#include "rx/receiver.h"
#include "video/picture_text.h"
#include "tx/ptt_keying.h"

namespace morvane {

// What the command line chooses for one run of the desktop program.
struct ProgramOptions {
  bool help = false;
  bool version = false;
  std::string audio_in;   // empty: the default input
  std::string audio_out;  // empty: the default output
  bool loopback = false;  // the sound card inside the process
  bool data_folder = false;  // work in the program's own data folder
  PttPortNames port_names;
  std::string callsign;
  std::string picture;    // --picture: the picture file source, chosen at start
  std::string platform;   // Qt's -platform NAME, handed on
  std::string language;   // --language: "ru", "en", or empty for the desktop's
  ReceiverKind receiver = ReceiverKind::exact;
  int32_t average_frames = 1;  // the enhanced receiver's --average
  // --squelch: the SNR in the picture's band that a reception needs, dB.
  int32_t squelch_db = kSquelchDefaultDb;
  // What the command line (and MORVANE_COM1/MORVANE_COM2) chose, so the
  // station settings leave it for this run: "audio-in", "audio-out",
  // "ptt1", "ptt2", "callsign", "receiver", "average", "squelch".
  std::set<std::string> given;
  // From the station settings only.
  int32_t ptt_delay_ms = 0;
  bool callsign_on_picture = false;
  std::string picture_text;
  TextCorner text_corner = TextCorner::lower_left;
  bool cw_id = false;
  int32_t cw_wpm = 20;
  int32_t cw_tone_hz = 1500;
  std::string pictures;          // --pictures: the pictures folder; empty for the default
  std::optional<bool> autosave;  // --autosave / --no-autosave for this run
  bool station_window = false;   // --station-window: opened at start
  std::string web;               // --web ADDRESS:PORT: the station's web page; empty: none
  // Publishing over MQTT, from station.ini only (empty URL: none).
  std::string mqtt_url;
  std::string mqtt_cafile;
  std::string mqtt_credentials;
};

// Throws frontend::UsageError on anything it cannot act on. `env` looks up
// MORVANE_COM1 / MORVANE_COM2.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args,
                                   const std::function<const char*(const char*)>& env);

std::string ProgramHelp();

// Whether Qt has a display to open: DISPLAY, WAYLAND_DISPLAY, -platform or
// QT_QPA_PLATFORM.
bool HasDisplay(const ProgramOptions& options,
                const std::function<const char*(const char*)>& env);

}  // namespace morvane
