#pragma once
// The station's settings as station.ini keeps them, read the same by the
// window and by morvane-cli station. The key names live here only.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rx/receiver.h"
#include "station/station_log.h"
#include "tx/cw_id.h"
#include "video/picture_text.h"

namespace morvane {

inline constexpr int32_t kMaxPttDelayMs = 1000;

// What the station settings choose, as "Настройки станции..." shows them
// and station.ini keeps them. Empty texts leave the program's own defaults.
struct StationConfig {
  std::string audio_in;   // by the name the device lists give; empty: the default
  std::string audio_out;
  std::string ptt1;       // how COM1 keys, as a PTT ADDRESS; empty: /dev/ttyS0
  std::string ptt2;       // COM2; empty: /dev/ttyS1
  int32_t ptt_delay_ms = 0;  // from keying to the first audio
  std::string callsign;      // empty: N0CALL
  bool callsign_on_picture = false;
  // The text on the sent picture: a template, empty for the call sign alone
  // when callsign_on_picture is set (as files written before it mean).
  std::string picture_text;
  TextCorner text_corner = TextCorner::lower_left;
  bool cw_id = false;  // "CW ID": the call sign in Morse when TX is switched off
  int32_t cw_wpm = kCwDefaultWpm;
  int32_t cw_tone_hz = kCwDefaultToneHz;
  ReceiverKind receiver = ReceiverKind::exact;
  int32_t average_frames = 1;
  int32_t squelch_db = kSquelchDefaultDb;  // "Порог записи"
  // Publishing over MQTT: the broker's URL (empty: none), a CA file, and the
  // path of the credentials file (never the password itself).
  std::string mqtt_url;
  std::string mqtt_cafile;
  std::string mqtt_credentials;
  bool operator==(const StationConfig&) const = default;
};

// The keys of station.ini, by group.
namespace station_keys {
inline constexpr const char* kInput = "sound/input";
inline constexpr const char* kOutput = "sound/output";
inline constexpr const char* kPtt1 = "ptt/com1";
inline constexpr const char* kPtt2 = "ptt/com2";
inline constexpr const char* kPttDelay = "ptt/delay_ms";
inline constexpr const char* kCallsign = "station/callsign";
inline constexpr const char* kCallsignOnPicture = "station/callsign_on_picture";
inline constexpr const char* kPictureText = "station/picture_text";
inline constexpr const char* kPictureCorner = "station/picture_corner";
inline constexpr const char* kCwId = "station/cw_id";
inline constexpr const char* kCwWpm = "station/cw_wpm";
inline constexpr const char* kCwTone = "station/cw_tone_hz";
inline constexpr const char* kReceiver = "receive/receiver";
inline constexpr const char* kAverage = "receive/average";
inline constexpr const char* kSquelch = "receive/squelch_db";
inline constexpr const char* kMqttUrl = "mqtt/url";
inline constexpr const char* kMqttCafile = "mqtt/cafile";
inline constexpr const char* kMqttCredentials = "mqtt/credentials";
// Kept by the window as the user sets them, outside StationConfig.
inline constexpr const char* kAutosave = "pictures/autosave";
inline constexpr const char* kAutosaveInterval = "pictures/interval_s";
inline constexpr const char* kLanguage = "ui/language";
}  // namespace station_keys

// A key's text as the file holds it; nothing when the key is not there.
using StationValues = std::function<std::optional<std::string>(const char* key)>;

// Reads what is there; a value that cannot be used is left at its default
// and named in `problems` ("station.ini: ptt/delay_ms is 'x', not 0 to 1000").
StationConfig ParseStationConfig(const StationValues& values,
                                 std::vector<std::string>* problems = nullptr);
// A flag's text: "true"/"1", "false"/"0" (any case); nothing for any other.
std::optional<bool> FlagText(const std::string& text);

// station.ini: $XDG_CONFIG_HOME/morvane/station.ini, ~/.config when that
// is not set (worked out afresh on every call).
std::string StationIniPath();

// The "group/key" values of an INI file as the window's settings write it
// (groups in brackets, "key=value", a quoted value unquoted, the ungrouped
// [General] keys by their own name). A file that is not there reads empty;
// one that is not a regular file of at most 1 MB, or cannot be read, is
// left alone and named with the reason in `refused`.
std::map<std::string, std::string> ReadIniValues(const std::string& path, std::string* refused);

// station.ini read, its problems (and a file left alone) in `problems`.
StationConfig ReadStationIni(const std::string& path, std::vector<std::string>* problems,
                             std::map<std::string, std::string>* values = nullptr);

}  // namespace morvane
