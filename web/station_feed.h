#pragma once
// What the station tells its page: a snapshot of its status, the live
// picture line by line, the waterfall's rows and the pictures it saves.
// The station's owner pushes these; a push never waits for a browser.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane::web {

// The station as the page's status shows it.
struct StationStatus {
  // "receiving", "searching", "waiting" (for `input`) or "off".
  std::string state = "off";
  std::string input;     // the sound input's name
  std::string receiver;  // "Enhanced", "Standard"...
  int frames = 0;            // frames received since the start
  int reception_frames = 0;  // frames of the reception in progress
  int syncs_of_10 = 0;       // frame syncs seen of the last 10
  std::optional<double> level_dbfs;
  std::optional<double> snr_db;
  std::optional<double> offset_hz;
  std::optional<double> offset_spread_hz;  // the offset's confidence
  std::optional<double> clock_ppm;
  std::optional<double> clock_spread_ppm;
  std::string callsign;
  std::string version;
  std::string since_utc;  // "2026-12-23T10:00:00Z": when the station started
};

// A saved picture as the gallery lists it.
struct PictureRecord {
  std::string name;  // "YYYY-MM-DD/HHMMSSZ.png", relative to the pictures folder
  std::string utc;   // "2026-12-23T10:00:07Z"
  std::string receiver;
  int frames = 1;
  std::optional<double> snr_db;
  std::optional<double> offset_hz;
  uint64_t bytes = 0;
  std::string station;  // the gallery's: whose picture it is (empty on a station's own page)
};

// A station as the gallery of every station lists it.
struct StationRow {
  std::string callsign;
  std::string state;           // the last status's state ("receiving", "offline"...), "" when none came
  std::string last_heard_utc;  // "2026-12-23T10:00:07Z", "" when not heard since the gallery started
  std::string last_picture;    // "CALL/YYYY-MM-DD/HHMMSSZ.png", "" when none kept
};

// One row of the waterfall: levels from `low_hz` to `high_hz`, and the
// tones' marks where the signal's tones are (before the offset shown).
struct SpectrumRow {
  double low_hz = 0;
  double high_hz = 0;
  std::vector<uint8_t> levels;  // 0 (quiet) .. 255 (loud), low to high
  std::vector<double> marks_hz;
  std::optional<double> offset_hz;  // the marks are drawn shifted by it
};

// The live picture: 160 x 120 gray, like the station window's view.
inline constexpr int kLiveWidth = 160;
inline constexpr int kLiveHeight = 120;

}  // namespace morvane::web
